#pragma once

// Application.Terminate: asks the event loop to stop at its next turn; the
// handler that asks runs to its end.
void RequestTerminate();
bool TerminateRequested();
void ResetTerminate(); // tests only start a new run
