#pragma once

// Clears the proxy variables of the environment for one test and puts the
// old values back afterwards, so a proxy on the machine cannot change where
// the requests of a test go.

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace nurak::testing {

class ProxyEnvironment {
  public:
    ProxyEnvironment() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            cleared_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }

    // Only for names cleared above: they are put back with the rest.
    static void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  private:
    std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

}  // namespace nurak::testing
