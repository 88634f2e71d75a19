#pragma once
#include <QString>
#include <cstddef>

// The program's entry, after the application object exists: reads the
// connection setting, creates the data module (and, on a first start, the
// embedded database), shows the login window and runs the event loop.
// Returns the process's exit status. settingPath names the connection setting
// file (the command line's --config); empty means the default one.
int RunVelmora(const QString &settingPath = {});

// Reads the system's font configuration (fontconfig's files: a fifth of the
// start) on a thread of its own, so that it runs beside the application
// object's construction. Called before the application object exists;
// RunVelmora waits for it before it fills Qt's font database. Optional.
void BeginFontConfiguration();

// Grows the heap by the 2 MB that the start first touches and maps its pages
// in one call. Taken one page fault at a time they cost some microseconds
// each on a virtual machine: 3-6 ms of the start. malloc then keeps 2 MB at
// the heap's top (M_TOP_PAD) rather than giving them back, so that those
// pages serve the allocations that follow; setting it also keeps malloc's
// size for mapping large blocks on their own at its default. Call it first,
// before any other thread exists. Returns the bytes mapped: 0 where the C
// library or the kernel cannot (the pages then come as they are touched).
size_t PrepareHeap();
