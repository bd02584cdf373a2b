// The six operations of the settings store over the per-user and the machine-wide stores.

#include "settings/settings_store.h"

#include "app_identity.h"
#include "settings/m_registry.h"
#include "shared/text_helpers.h"

namespace quorvix {
namespace {

// Stands for "not found" in the reads below, so a stored text equal to this marker counts as
// absent.
const std::string kMarker(kSettingNotFound);
const std::string kGlobal(kGlobalSection);

} // namespace

bool FollowsMachineWideValue(const std::string& key) {
    // Registry value names ignore letter case.
    const std::string name = AsciiLower(key);
    // Both names must be lower case here, as they are compared with the lowered key.
    return name == "updatepublickey" || name == "updateserverhost";
}

std::string SettingsAppName() {
    return std::string(identity::kSettingsAppName);
}

std::string ProgramSection() {
    return std::string(identity::kProgramSection);
}

void SaveGlobalSetting(const std::string& key, const std::string& value) {
    // A throw here skips the machine-wide write, so that store is touched only after the per-user
    // one succeeded.
    SaveSetting(SettingsAppName(), kGlobal, key, value);
    WriteMachineSetting(SettingsAppName(), kGlobal, key, value);
}

std::string GetGlobalSetting(const std::string& key, const std::string& defaultValue) {
    std::string s = GetSetting(SettingsAppName(), kGlobal, key, kMarker);
    if (s == kMarker) {
        s = ReadMachineSetting(SettingsAppName(), kGlobal, key, kMarker);
        // Copying makes the next read end at the per-user store, and from then on a changed
        // machine-wide value no longer shows.
        if (s != kMarker && !FollowsMachineWideValue(key)) {
            SaveSetting(SettingsAppName(), kGlobal, key, s);
        }
    }
    return s == kMarker ? defaultValue : s;
}

void SaveProgramSetting(const std::string& key, const std::string& value) {
    SaveSetting(SettingsAppName(), ProgramSection(), key, value);
    WriteMachineSetting(SettingsAppName(), ProgramSection(), key, value);
}

std::string GetProgramSetting(const std::string& key, const std::string& defaultValue) {
    std::string s = GetSetting(SettingsAppName(), ProgramSection(), key, kMarker);
    if (s == kMarker) {
        s = ReadMachineSetting(SettingsAppName(), ProgramSection(), key, kMarker);
        if (s != kMarker && !FollowsMachineWideValue(key)) {
            SaveSetting(SettingsAppName(), ProgramSection(), key, s);
        }
    }
    if (s == kMarker) {
        // A text found only in the machine-wide "GlobalSettings" is first copied into the per-user
        // "GlobalSettings" by this call, then into the program's section of both stores below.
        s = GetGlobalSetting(key, kMarker);
        // With the marker as default this copy is left out, though the copies made by the reads
        // above still happen.
        if (defaultValue != kMarker && s != kMarker && !FollowsMachineWideValue(key)) {
            SaveProgramSetting(key, s);
        }
    }
    return s == kMarker ? defaultValue : s;
}

void SaveUserProgramSetting(const std::string& key, const std::string& value) {
    SaveSetting(SettingsAppName(), ProgramSection(), key, value);
}

std::string GetUserProgramSetting(const std::string& key, const std::string& defaultValue) {
    const std::string s = GetSetting(SettingsAppName(), ProgramSection(), key, kMarker);
    return s != kMarker ? s : defaultValue;
}

} // namespace quorvix
