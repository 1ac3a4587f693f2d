#pragma once

#include "ctl_common.h"

namespace nurak::ctl {

int RunList(const Args& args);
int RunInfo(const Args& args);
int RunDescriptor(const Args& args);
int RunRaw(const Args& args);
int RunProfiles(const Args& args);
int RunMacro(const Args& args);
int RunMouse(const Args& args);
// The mouse commands' part of the usage text.
const char* MouseUsage();
int RunUpdate(const Args& args);
// Only in builds with the Qt user interface (NURAK_CTL_CAPTURE).
int RunCapture(const Args& args);

}  // namespace nurak::ctl
