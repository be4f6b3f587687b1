#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kestrix {

// Leaves elements that a vector grows by uninitialised: image bytes are always written before they
// are read, so filling them with zeros first would only cost a pass over memory the size of the image.
template <typename T> class DefaultInitAllocator : public std::allocator<T> {
public:
    template <typename U> struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    using std::allocator<T>::allocator;

    template <typename U> void construct(U *place) noexcept { ::new (static_cast<void *>(place)) U; }

    template <typename U, typename... Arguments> void construct(U *place, Arguments &&...arguments)
    {
        ::new (static_cast<void *>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

// The bytes of an image: pixels or encoded data. Resizing leaves new bytes unset.
using ImageBytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

} // namespace kestrix
