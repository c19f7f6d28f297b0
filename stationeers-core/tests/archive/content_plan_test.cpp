/*
 * Checks, row by row, which form an archive entry reports and which deflate way plan() picks for
 * it. Each row builds an entry from bytes, an opener or a held stream, and compares both answers
 * with its own. Two rows fill two of these at once and so fix the precedence: a held stream
 * decides before large bytes or an opener can.
 */
#include "archive/content_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "archive/save_thresholds.hpp"

namespace stationeers::detail {
namespace {

// An opener that is never called: plan() only looks at whether there is one.
Result<std::unique_ptr<EntryContent>, SaveArchiveError> never_opened(ZipArchive&) {
  ADD_FAILURE() << "plan() opened a content";
  return unexpected(SaveArchiveError::Read{{}, {}, "not opened"});
}

TEST(ContentPlan, EachFormOfContentGoesTheWayItsSizeAndFormSay) {
  const std::string at_threshold(kParallelDeflateBytes, 'x');
  // One byte shorter than at_threshold, so the two rows pin the boundary: kParallelDeflateBytes
  // itself already counts as large. The view points into at_threshold, which has to outlive the
  // rows.
  const std::string_view below = std::string_view(at_threshold).substr(1);
  DeflatedSpool spool;
  spool.append("abc", 3);
  struct Row {
    const char* name;
    NewEntry entry;
    ContentForm form;
    DeflateWay way;
  };
  const Row rows[] = {
      {"empty bytes", {"a", {}, {}, nullptr}, ContentForm::InMemory, DeflateWay::ByZipWriter},
      {"bytes just under the threshold", {"a", below, {}, nullptr}, ContentForm::InMemory, DeflateWay::ByZipWriter},
      {"bytes at the threshold", {"a", at_threshold, {}, nullptr}, ContentForm::InMemory, DeflateWay::OnAllCoresFirst},
      {"a held stream", {"a", {}, {}, &spool}, ContentForm::Deflated, DeflateWay::Held},
      // Once the bytes are deflated beforehand, their entry points at the stream.
      {"large bytes with their stream", {"a", at_threshold, {}, &spool}, ContentForm::Deflated, DeflateWay::Held},
      {"a content from the save", {"a", {}, never_opened, nullptr}, ContentForm::FromSave, DeflateWay::AsRead},
      {"a held stream wins over the opener", {"a", {}, never_opened, &spool}, ContentForm::Deflated,
       DeflateWay::Held},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.entry.form(), row.form);
    EXPECT_EQ(plan(row.entry), row.way);
  }
}

}  // namespace
}  // namespace stationeers::detail
