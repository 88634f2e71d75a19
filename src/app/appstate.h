#pragma once

// Application.Terminate: asks the event loop to stop at its next turn; the
// handler that asks runs to its end.
void RequestTerminate();
bool TerminateRequested();
void ResetTerminate(); // tests only start a new run

// Set when the database file was found damaged: the program ends with a
// non-zero status.
void SetDatabaseDamaged(bool damaged);
bool DatabaseDamaged();
