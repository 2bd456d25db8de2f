#pragma once

// Stops this process with SIGKILL at a chosen step of its file changes, so that a test can look
// at what a writer leaves behind at every point a crash could hit it.
//
// Every write() to a regular file and every rename, link or unlink is one change. Each change
// gives two crash points: 2n stops inside change n (a write stops after half of its bytes, any
// other change before it happens) and 2n + 1 stops right after it. Nothing counts until arm().
namespace CrashPoints {

// Starts counting; the process kills itself at `point`, or never when `point` is negative.
void arm(long point);
// Stops counting.
void disarm();
// The changes counted since arm().
long changes();

} // namespace CrashPoints
