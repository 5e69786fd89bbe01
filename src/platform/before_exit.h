// platform: the hooks that Exit runs before the process ends (BeforeExit in os.h).
#pragma once

namespace platform {

// Runs the hooks added with BeforeExit, in their order: for each platform's Exit.
void runBeforeExit();

}  // namespace platform
