// Tests of service::versionInAnswer.
#include "service/version_query.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionInAnswer, JoinsTheTextOfEveryResponsevalue) {
  struct Case {
    const char* answer;
    const char* version;
  };
  // A prefix or attribute on the element does not matter, and two elements join without a
  // separator: "1." and "2" give "1.2". The name must match in full, so responsevalues is ignored.
  // Cut-off or empty input gives an empty version.
  const Case cases[] = {
      {"<r><responsecode>0</responsecode><responsevalue>2.3.1</responsevalue></r>", "2.3.1"},
      {"<p:r xmlns:p=\"x\"><p:responsevalue a=\"1\">2.3</p:responsevalue></p:r>", "2.3"},
      {"<r><responsevalue>1.</responsevalue><responsevalue>2</responsevalue></r>", "1.2"},
      {"<r><responsevalue>0</responsevalue></r>", "0"},
      {"<r><responsevalue/><responsevalues>9</responsevalues></r>", ""},
      {"<r><responsecode>0</responsecode></r>", ""},
      {"<r><responsevalue>cut", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(service::versionInAnswer(c.answer), c.version) << c.answer;
}

}  // namespace
