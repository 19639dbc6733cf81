#ifndef VTS_UI_WIN32_RUNNINGINSTANCE_H
#define VTS_UI_WIN32_RUNNINGINSTANCE_H

// The running instance is the owner of the top-level window of class "VTS" named "VT Server".
// Main thread.

// True only when that window exists and the validity test on it says exactly 1.
bool IsAnotherInstanceRunning();

// Posts WM_CLOSE to that window without waiting; nothing happens when none exists. In a
// running server it reaches the program's own control window.
void CloseRunningInstance();

#endif
