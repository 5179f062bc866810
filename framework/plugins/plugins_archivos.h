#pragma once
// The file-access plugins as the framework registers them: "fs", "dialog", "opener" and
// "path". The framework has already checked that the calling window may use the command; here
// every path is checked against that window's scopes, file work runs on a task worker, and
// dialogs run on the main thread, modal to the calling window.

#include "marco.h"

namespace plugins {

marco::Plugin plugin_fs();
marco::Plugin plugin_dialog();
marco::Plugin plugin_opener();
marco::Plugin plugin_path();

}  // namespace plugins
