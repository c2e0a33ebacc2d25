#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "app/TextCut.h"

// The GBK boundary: the logic's texts are GBK bytes, Qt's are UTF-16.
QString fromGbk(std::string_view gbk);
std::string toGbk(const QString& text);

// Texts as Qt shows them in the multi-line boxes: the program's "\r\n" line
// ends become Qt's "\n". `after` is what the box held before, so that a "\r"
// and a "\n" arriving in two pieces still make one line break.
QString displayText(const std::string& bytes, const std::string& after = {});
