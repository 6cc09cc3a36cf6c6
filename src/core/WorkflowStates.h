#pragma once

namespace wendra {

// Run state of the workflow, kept by the data object (SetState enforces the transitions).
namespace State {
inline constexpr int Idle = 0;
inline constexpr int Running = 1;
inline constexpr int Paused = 2;
inline constexpr int Finished = 3;
inline constexpr int Failed = 4;
}  // namespace State

// Current step of the worker.
namespace Step {
inline constexpr int SelectFolder = 0;
inline constexpr int Download = 1;
inline constexpr int Decrypt = 2;
inline constexpr int Verify = 3;
inline constexpr int Unpack = 4;
inline constexpr int Done = 5;
inline constexpr int Faulted = 6;
}  // namespace Step

}  // namespace wendra
