#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Platform;
struct Karvath;

// The settings file: a Windows-style profile (INI) file of GBK text. `path` is
// the file's name in the file system's encoding; section, key and value are GBK.
// Nothing is cached: every call reads the file anew.

// The value of `key` in `section`; empty when the file, the section or the key
// is missing. Section and key match without regard to ASCII letter case,
// blanks around the value and one pair of enclosing quotes are dropped, and a
// value longer than kMaxSettingLength bytes is cut there.
std::string readSetting(Platform& os, const std::string& path, const std::string& section,
                        const std::string& key);

// A settings file larger than this is neither read nor written: it cannot be
// one the program wrote, and reading it for every key froze the start.
inline constexpr std::int64_t kMaxSettingsFileBytes = 1024 * 1024;

// What reading the whole settings file once found.
enum class SettingsRead { Read, Missing, Unreadable, TooLarge };

// Reads the file once into `bytes` (left empty unless Read): Missing when no
// file is there, TooLarge (without reading it) when it holds more than
// kMaxSettingsFileBytes, Unreadable on any other failure.
SettingsRead readSettingsFile(Platform& os, const std::string& path, std::string& bytes);

// The value of `key` in `section` of a settings file's bytes, by the same
// rules as readSetting.
std::string settingIn(std::string_view bytes, const std::string& section, const std::string& key);

// Stores the value: rewrites the key's line in place, or adds the key as the
// last line of its section, or adds the section with the key at the end of the
// file. Every other line keeps its bytes. The file is replaced as a whole, so an
// interrupted write leaves the old file. False when nothing could be written;
// the file is then unchanged. Names and values holding a line break are refused,
// and so is a section name ending in half a two-byte character.
// A file marked read-only, and one larger than kMaxSettingsFileBytes, are
// left as they are. When `reason` is given, a failure puts there why, as GBK
// text.
bool writeSetting(Platform& os, const std::string& path, const std::string& section,
                  const std::string& key, const std::string& value,
                  std::string* reason = nullptr);

// writeSetting on the program's settings file (settingsPath of the run
// directory). A write that fails is said in the activity box,
// "无法写入 配置文件.ini：" and why, once until a write works again
// (AppState::settingsUnwritable).
bool saveSetting(Karvath& k, const std::string& section, const std::string& key,
                 const std::string& value);

// Hides the file, which holds the password in plain text: the hidden attribute
// alone on Windows, owner-only permissions on POSIX. Later writes keep it.
bool hideSettingsFile(Platform& os, const std::string& path);

inline constexpr std::size_t kMaxSettingLength = 10239;
