/*
 * Creates JUCE's GUI runtime on the first ensureJuce call and destroys it in a gtest global
 * environment's TearDown, after every test has run.
 */
#include "tests/au/AUTestSupport.h"

namespace vesk::au::test {

namespace {

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceRuntime;

class JuceEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { juceRuntime.reset(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment());

}  // namespace

void ensureJuce()
{
    if (juceRuntime == nullptr)
        juceRuntime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
}

}  // namespace vesk::au::test
