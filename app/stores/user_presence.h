// Asks the user whether a guarded keychain item may be read now. Linux keeps no per-item
// guard, so the keychain asks through this before it hands out such an item.
#pragma once

#include <memory>
#include <string>

namespace Quarlo {

class UserPresencePrompt {
public:
    virtual ~UserPresencePrompt() = default;
    // True when the user allows the read. `reason` completes "Quarlo wants to …". Called on any
    // thread; may wait for the user's answer (never on the main thread's behalf).
    virtual bool confirm(const std::string& reason) = 0;
};

// A window-modal question on the main thread: "Cancel" declines, "Allow" allows.
std::shared_ptr<UserPresencePrompt> makeDialogUserPresencePrompt();

} // namespace Quarlo
