// The settings file against Windows' own profile functions, the independent
// reference for its dialect: what Karvath writes must read back the same with
// GetPrivateProfileStringA, and what WritePrivateProfileStringA writes must
// read back the same with Karvath's reader. GBK names go through the ANSI
// functions, so the reference holds under code page 936 only.
#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "platform/Gbk.h"
#include "platform/WindowsPlatform.h"

namespace {

std::string utf8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

struct Entry {
    const char* section;
    const char* key;
    std::string value;  // as written
    std::string read;   // as every reader must return it
};

// GBK sections, keys and values; blanks and quotes; "=" in values; a value
// longer than the readers' buffer.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> table = {
        {"配置", "ip", "10.0.0.5", "10.0.0.5"},
        {"配置", "用户名", "管理员", "管理员"},
        {"配置", "密码", "p=w=x", "p=w=x"},
        {"配置", "是否挂机", "是", "是"},
        {"配置", "指定库", "销售库 2020", "销售库 2020"},
        {"配置", "开机自启", "  true  ", "true"},
        {"定时配置", "模式", "每周一次", "每周一次"},
        {"定时配置", "星期", "\"星期一\"", "星期一"},
        {"定时配置", "时", "'3'", "3"},
        {"定时配置", "分", "\"a'", "\"a'"},
        {"Other", "Long", std::string(12000, 'x'), std::string(kMaxSettingLength, 'x')},
    };
    return table;
}

class ProfileReference : public testing::Test {
protected:
    void SetUp() override {
        if (GetACP() != 936) GTEST_SKIP() << "the ANSI profile functions need code page 936";
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && dir.empty(); ++attempt) {
            const std::string candidate =
                os.tempDirectory() + utf8(u8"卡瓦斯配置-") + std::to_string(seed());
            const std::u16string w = utf8ToUtf16(candidate);
            if (CreateDirectoryW(reinterpret_cast<const wchar_t*>(w.c_str()), nullptr)) {
                dir = candidate;
            }
        }
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        for (const std::string& file : files) os.removeFile(file);
        if (!dir.empty()) {
            const std::u16string w = utf8ToUtf16(dir);
            RemoveDirectoryW(reinterpret_cast<const wchar_t*>(w.c_str()));
        }
    }

    // A fresh file for each use: the profile functions keep the file they
    // read last in memory.
    std::string newFile() {
        files.push_back(dir + "/" + std::to_string(files.size()) + utf8(u8"配置文件.ini"));
        return files.back();
    }

    static std::string windowsRead(const std::string& path, const std::string& section,
                                   const std::string& key) {
        std::vector<char> buffer(kMaxSettingLength + 1);
        const DWORD n =
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                                     static_cast<DWORD>(buffer.size()), utf8ToGbk(path).c_str());
        return std::string(buffer.data(), n);
    }
    static bool windowsWrite(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& value) {
        return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                          utf8ToGbk(path).c_str());
    }
    std::string bytes(const std::string& path) {
        std::string content;
        EXPECT_TRUE(os.readFile(path, content));
        return content;
    }
    void put(const std::string& path, const std::string& content) {
        ASSERT_TRUE(os.replaceFile(path, content));
    }

    // Both readers agree on every entry, and on keys and sections that are not there.
    void expectBothRead(const std::string& path) {
        for (const Entry& e : entries()) {
            EXPECT_EQ(readSetting(os, path, e.section, e.key), e.read) << e.section << "/" << e.key;
            EXPECT_EQ(windowsRead(path, e.section, e.key), e.read) << e.section << "/" << e.key;
        }
        for (const auto& [section, key] : {std::pair{"配置", "缺少"}, std::pair{"缺少", "ip"}}) {
            EXPECT_EQ(readSetting(os, path, section, key), "");
            EXPECT_EQ(windowsRead(path, section, key), "");
        }
    }

    WindowsPlatform os;
    std::string dir;
    std::vector<std::string> files;
};

TEST_F(ProfileReference, WhatKarvathWritesWindowsReads) {
    const std::string path = newFile();
    // Interleaved sections, so that new keys are appended inside their own section.
    for (const Entry& e : entries()) {
        ASSERT_TRUE(writeSetting(os, path, e.section, e.key, "first")) << e.key;
    }
    for (const Entry& e : entries()) {
        ASSERT_TRUE(writeSetting(os, path, e.section, e.key, e.value)) << e.key;  // in place
    }
    expectBothRead(path);
    const std::string content = bytes(path);
    EXPECT_EQ(content.find("\n"), content.find("\r\n") + 1);  // CR LF
}

TEST_F(ProfileReference, WhatWindowsWritesKarvathReads) {
    const std::string path = newFile();
    for (const Entry& e : entries()) {
        ASSERT_TRUE(windowsWrite(path, e.section, e.key, "first")) << e.key;
    }
    for (const Entry& e : entries()) {
        ASSERT_TRUE(windowsWrite(path, e.section, e.key, e.value)) << e.key;
    }
    expectBothRead(path);
}

TEST_F(ProfileReference, BothWriteTheSameFileTheSameWay) {
    // Rewritten in place, appended to its section, a new section at the end.
    const char* start = "[配置]\r\nip=1\r\n\r\n[定时配置]\r\n模式=每天一次\r\n";
    struct Write {
        const char* section;
        const char* key;
        const char* value;
    };
    const Write writes[] = {
        {"配置", "ip", "10.0.0.5"},
        {"配置", "用户名", "sa"},
        {"定时配置", "时", "3"},
        {"新节", "键", "值"},
    };
    const std::string mine = newFile();
    const std::string theirs = newFile();
    put(mine, start);
    put(theirs, start);
    for (const Write& w : writes) {
        ASSERT_TRUE(writeSetting(os, mine, w.section, w.key, w.value));
        ASSERT_TRUE(windowsWrite(theirs, w.section, w.key, w.value));
    }
    for (const Write& w : writes) {
        EXPECT_EQ(readSetting(os, theirs, w.section, w.key), w.value);
        EXPECT_EQ(windowsRead(mine, w.section, w.key), w.value);
    }
    EXPECT_EQ(bytes(mine),
              "[配置]\r\nip=10.0.0.5\r\n用户名=sa\r\n\r\n[定时配置]\r\n模式=每天一次\r\n时=3\r\n"
              "[新节]\r\n键=值\r\n");
    // Wine's writer saves the whole file anew and drops the blank line between
    // sections, so only the values are compared on its side.
}

TEST_F(ProfileReference, HandMadeFilesReadTheSame) {
    struct Case {
        std::string file;
        const char* section;
        const char* key;
        const char* read;
    };
    const Case cases[] = {
        {"[ 配置 ]  \r\n  IP =  10.0.0.5  \r\n", "配置", "ip", "10.0.0.5"},
        {"[配置]\r\n用户名 = \"sa\"\r\n", "配置", "用户名", "sa"},
        {"[配置]\r\n密码='p=w'\r\n", "配置", "密码", "p=w"},
        {"[配置]\r\n密码=\"a'\r\n", "配置", "密码", "\"a'"},
        {"[配置]\nip=lf only\n", "配置", "ip", "lf only"},
        {"[配置]\r\nip=first\r\nip=second\r\n", "配置", "ip", "first"},
        {"[配置]\r\nip=1\r\n[配置]\r\nip=2\r\n", "配置", "ip", "1"},
        {"[配置]\r\nip=1\r\n", "配 置", "ip", ""},
        {"[other]\r\nKEY=value", "OTHER", "key", "value"},
        {"ip=outside\r\n[配置]\r\n", "配置", "ip", ""},
        // letters beyond ASCII (full-width, Greek, Cyrillic) keep their case for both
        {"[配置]\r\nＩＰ=1\r\n", "配置", "ｉｐ", ""},
        {"[配置]\r\nΑ=1\r\n", "配置", "α", ""},
        {"[配置]\r\nА=1\r\n", "配置", "а", ""},
        // tabs are blanks; the full-width blank is not
        {"[配置]\r\n\tip\t=\t1\t\r\n", "配置", "ip", "1"},
        {"[配置]\r\nip=　1　\r\n", "配置", "ip", "　1　"},
        {"[配置]\r\nip= \"1\" \r\n", "配置", "ip", "1"},
        {"[配置\r\nip=1\r\n", "配置", "ip", ""},
        // a comment-like line is a key to both readers
        {"[配置]\r\n; comment=1\r\nip=2\r\n", "配置", "; comment", "1"},
    };
    for (const Case& c : cases) {
        const std::string path = newFile();
        put(path, c.file);
        EXPECT_EQ(readSetting(os, path, c.section, c.key), c.read) << c.file;
        EXPECT_EQ(windowsRead(path, c.section, c.key), c.read) << c.file;
    }
}

}  // namespace
