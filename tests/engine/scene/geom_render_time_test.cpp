// Render-time records of geometry objects: made once while an object has none, kept by the
// process-wide list after the object forgets them, shared by a copy, and freed at exit.
#include "engine/scene/GeomObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

TEST(GeomRenderTimeQueryTest, MadeOnceAndKeptByTheProcessWideList) {
  auto& all = CQueryRenderTimeEntity::GetEntities();
  const size_t before = all.size();
  GeomObject rock("Rock"), tree("Tree");
  EXPECT_EQ(nullptr, rock.GetRenderTimeQuery());
  rock.CreateRenderTimeQuery();
  CQueryRenderTimeEntity* first = rock.GetRenderTimeQuery();
  ASSERT_NE(nullptr, first);
  rock.CreateRenderTimeQuery();  // it has one: nothing is made
  EXPECT_EQ(first, rock.GetRenderTimeQuery());
  ASSERT_EQ(before + 1, all.size());
  EXPECT_EQ(first, all.back().get());

  for (const std::vector<uint64_t>* stamps : {&first->m_beginStamps, &first->m_endStamps, &first->m_frequencies}) {
    EXPECT_TRUE(stamps->empty());
    EXPECT_GE(stamps->capacity(), 6u);
  }
  static_assert(sizeof(first->m_beginStamps[0]) == 8 && sizeof(first->m_results[0]) == 4);
  EXPECT_TRUE(first->m_results.empty());
  EXPECT_GE(first->m_results.capacity(), 1u);
  EXPECT_EQ(0u, first->m_nIssued);
  EXPECT_EQ(0u, first->m_nCollected);
  EXPECT_EQ(1u, first->m_nInterval);

  GeomObject copy(rock, "RockCopy", false);
  EXPECT_EQ(first, copy.GetRenderTimeQuery());
  tree.CreateRenderTimeQuery();
  EXPECT_NE(first, tree.GetRenderTimeQuery());
  rock.ClearRenderTimeQuery();
  EXPECT_EQ(nullptr, rock.GetRenderTimeQuery());
  ASSERT_EQ(before + 2, all.size());
  EXPECT_EQ(first, all[before].get());  // forgotten by the object, still listed
  rock.CreateRenderTimeQuery();
  EXPECT_NE(first, rock.GetRenderTimeQuery());
  EXPECT_EQ(before + 3, all.size());
}

// Set in the exit test's child: the record made there.
std::weak_ptr<CQueryRenderTimeEntity> g_record;

// Registered before the list's first use, so it runs after the list has gone at exit.
void ExitWhetherTheRecordWasFreed() { std::_Exit(g_record.expired() ? 0 : 3); }

TEST(GeomRenderTimeQueryDeathTest, TheListAndItsRecordsAreFreedAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the list not yet made
  EXPECT_EXIT(
      {
        std::atexit(ExitWhetherTheRecordWasFreed);
        {
          GeomObject rock("Rock");
          rock.CreateRenderTimeQuery();
          g_record = CQueryRenderTimeEntity::GetEntities().back();
        }
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
