// Reads Gerber text that a test expects to read without an error.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "gerber/model.h"
#include "gerber/reader.h"

namespace testing_support {

// The file ReadGerber makes of `text`; a failure of the test and an empty
// file when it gives an error.
inline gerber::GerberFile ReadText(std::string_view text) {
  gerber::Expected<gerber::GerberFile> read = gerber::ReadGerber(text);
  if (!read.ok()) {
    ADD_FAILURE() << "ReadGerber: " << read.error().Message;
    return gerber::GerberFile{};
  }
  return std::move(read).value();
}

}  // namespace testing_support
