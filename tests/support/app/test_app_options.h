// The options of an application under test: a setup service that answers only `join`, the
// site services that `site` makes, the user defaults given and the caches in `folder`, a fixed
// version and computer name, and no check of the update server.
#pragma once

#include "shell/app_delegate.h"
#include "support/app/app_fixtures.h"
#include "workspace/update_checker.h"

#include <filesystem>
#include <memory>

namespace QuarloTest {

inline Quarlo::AppDelegate::Options testAppOptions(Quarlo::SiteServicesFactory site,
                                                   std::shared_ptr<Quarlo::UserDefaults> defaults,
                                                   const std::filesystem::path& folder) {
    Quarlo::AppDelegate::Options options;
    options.setup = std::make_shared<JoiningSetupService>();
    options.site = std::move(site);
    options.defaults = defaults;
    options.appCaches = folder / "caches";
    options.info = Quarlo::AppBundleInfo{"1.4", "27"};
    options.computerName = [] { return "Test Computer"; };
    defaults->setValue(Quarlo::UpdateChecker::checksAutomaticallyKey, false);
    return options;
}

} // namespace QuarloTest
