// The shell's editor around the instrument's editor. Showing an editor needs an
// X display: ctest runs these tests under xvfb-run (see extra.cmake); without a
// display they are skipped.
#include "tests/au/AUTestSupport.h"

#include "platform/au/AUPlugIn.h"

#include "tests/WindowManagerAtoms.h"

#include <cstdlib>
#include <iterator>

namespace vesk::au::test {
namespace {

using x_display::internWindowManagerAtoms;

void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil(100); }

TEST(Editor, TheShellWindowFollowsTheSizeTheInstrumentsEditorChooses)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";
    internWindowManagerAtoms();
    ensureJuce();
    JuceAU unit(shellComponentDescription());
    juce::AudioProcessorEditor* view = nullptr;
    ASSERT_EQ(unit.CreateEditorView(view), noErr);
    ASSERT_NE(view, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor(view);
    // The stand-in's editor opens at 640 x 480.
    EXPECT_EQ(editor->getWidth(), 640);
    EXPECT_EQ(editor->getHeight(), 480);
    ASSERT_EQ(editor->getNumChildComponents(), 1);
    auto* hosted = editor->getChildComponent(0);
    EXPECT_EQ(hosted->getBounds(), editor->getLocalBounds());

    editor->addToDesktop(0);
    editor->setVisible(true);
    pumpMessages();

    const StandIn standIn;
    ASSERT_TRUE(standIn.resizeEditor(800, 600));
    pumpMessages();
    EXPECT_EQ(editor->getWidth(), 800);
    EXPECT_EQ(editor->getHeight(), 600);

    // A move alone changes nothing.
    hosted->setTopLeftPosition(5, 7);
    EXPECT_EQ(editor->getWidth(), 800);
    EXPECT_EQ(editor->getHeight(), 600);

    editor.reset();
    pumpMessages();
}

TEST(Editor, AnInstrumentWithoutAnEditorGivesTheHostNoEditorAndNoException)
{
    ensureJuce();
    const auto processor = createProcessorFor(instrumentVariant("noeditor"));
    EXPECT_FALSE(processor->hasEditor());
    juce::AudioProcessorEditor* editor = nullptr;
    EXPECT_NO_THROW(editor = processor->createEditorIfNeeded());
    EXPECT_EQ(editor, nullptr);
    EXPECT_EQ(processor->getActiveEditor(), nullptr);
}

}  // namespace
}  // namespace vesk::au::test
