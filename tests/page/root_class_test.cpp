#include "page/root_class.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(WithRootClass, AddsTheClassToTheRootTagOnly) {
  const struct {
    const char* document;
    const char* root_class;
    const char* expected;
  } cases[] = {
      {"<!doctype html>\n<html lang=\"en\">\n<head></head></html>", "drawn-in-software",
       "<!doctype html>\n<html class=\"drawn-in-software\" lang=\"en\">\n<head></head></html>"},
      {"<html><body></body></html>", "x", "<html class=\"x\"><body></body></html>"},
      {"<HTML LANG=en>", "x", "<HTML class=\"x\" LANG=en>"},
      {"<html\nlang=\"en\">", "x", "<html class=\"x\"\nlang=\"en\">"},
      // A class attribute of its own takes the class first in its list.
      {"<html class=\"dark\" lang=\"en\">", "x", "<html class=\"x dark\" lang=\"en\">"},
      {"<html lang=\"en\" CLASS = 'dark'>", "x", "<html lang=\"en\" CLASS = 'x dark'>"},
      {"<html class=dark>", "x", "<html class=\"x dark\">"},
      // An attribute that only ends in "class" is not the class attribute.
      {"<html data-class=\"a\">", "x", "<html class=\"x\" data-class=\"a\">"},
      // A custom element whose name begins alike is not the root tag; only the first root tag
      // changes, not the word in the text.
      {"<html-thing></html-thing><html lang=\"en\">", "x",
       "<html-thing></html-thing><html class=\"x\" lang=\"en\">"},
      {"<html><p>html</p></html>", "x", "<html class=\"x\"><p>html</p></html>"},
      // Nothing to add, or nowhere to add it.
      {"<html lang=\"en\">", "", "<html lang=\"en\">"},
      {"<p>no root tag</p>", "x", "<p>no root tag</p>"},
      {"", "x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(with_root_class(c.document, c.root_class), c.expected);
  }
}

}  // namespace
}  // namespace korvel
