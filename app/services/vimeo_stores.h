// The stores of one site's Vimeo token and its saved Vimeo sync selections.
#pragma once

#include "services/vimeo_selection.h"

#include <optional>
#include <string>

namespace Quarlo {

class VimeoSelectionStore {
public:
    virtual ~VimeoSelectionStore() = default;
    // The saved selection for the key (a Vimeo account id), or the empty selection.
    virtual VimeoSelection selection(const std::string& key) = 0;
    virtual void saveSelection(const VimeoSelection& selection, const std::string& key) = 0;
    virtual void removeAll() = 0;
};

class VimeoTokenStore {
public:
    virtual ~VimeoTokenStore() = default;
    // Whether a call may wait (the keychain): such a store is asked on the core pool only.
    virtual bool mayWait() const { return false; }
    virtual std::optional<std::string> loadToken() = 0;
    virtual void saveToken(const std::string& token) = 0;
    // An absent token counts as removed.
    virtual void deleteToken() = 0;
};

} // namespace Quarlo
