#pragma once
#include <QString>

// The signed-in operator's name, exactly as it stood in the login window's
// name box at the successful attempt. Written by the login window only.
inline QString CurrentUser;
