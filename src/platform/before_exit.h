// platform: the hook that Exit runs before the process ends (BeforeExit in os.h).
#pragma once

namespace platform {

// Runs the hook set with BeforeExit, if any: for each platform's Exit.
void runBeforeExit();

}  // namespace platform
