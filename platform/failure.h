// Why the last step failed, in words for the user. The step that sees a
// failure says why, once, where it knows most (SDL's error, the modes on
// offer, the file's name); the callers above only pass the failure on, and
// whoever finally gives up prints failureReason() as the one line the user
// sees. One reason per thread: a step on the streaming thread cannot
// overwrite the reason the main thread is about to print.
#pragma once

// Stores the reason (printf-style) and returns false, so that a step can
// end with `return failWith("no sound device: %s", error);`.
bool failWith(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The reason stored last on this thread; "" when none was.
const char* failureReason();
void clearFailure();
