#pragma once
#include "outputmodule.h"

namespace output {

// The program's side of the interface, given when the module was loaded:
// the seam for message boxes and modal dialogs, the export notice.
const ui::OutputHost &host();

} // namespace output
