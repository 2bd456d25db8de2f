#pragma once

// The application's hook for errors that Qt itself reports.
namespace ErrorHooks {

// Chains a message handler: Qt's critical and fatal reports go to the usual output first, then
// once more after "[OrvixError] " with where they came from. The application's own tagged
// lines are warnings and pass unchanged. Installing twice has no further effect.
void installFrameworkErrorHook();

} // namespace ErrorHooks
