#include "Kestrix/core/ScalarProperties.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

// The table is compiled in; ICU is asked only above it. Should this fail after ICU or the packing
// changed, tests/tools/scalar-properties-table makes the table again.
TEST(ScalarProperties, CompiledInTableHoldsWhatIcuGivesEveryScalar)
{
    const ScalarProperties *const table = ScalarProperties::table();
    int differing = 0;
    for (uint32_t scalar = 0; scalar < ScalarProperties::tableSize && differing < 10; ++scalar) {
        if (!(table[scalar] == ScalarProperties::compute(scalar))) {
            ADD_FAILURE() << std::hex << "U+" << scalar;
            ++differing;
        }
    }
}

} // namespace
} // namespace kestrix
