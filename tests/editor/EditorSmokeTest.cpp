#include "ViewTestAccess.h"
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

#include <gtest/gtest.h>

// The view builds on a processor that was never prepared, and is 960 by 600 units.
TEST (EditorSmoke, ViewConstructsAtItsFixedSize)
{
    PelloraProcessor processor;
    PelloraView view (processor);
    EXPECT_EQ (view.getWidth(), 960);
    EXPECT_EQ (view.getHeight(), 600);
}
