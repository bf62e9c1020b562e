#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::au {

// Carried by a parameter that the AU host must see under a fixed AU identity and
// raw range (the wrapper finds it by a dynamic cast).
class NativeParameterMetadata
{
public:
    virtual ~NativeParameterMetadata() = default;
    virtual std::uint32_t nativeAUIdentifier() const = 0;
    virtual float nativeAUMinimum() const = 0;
    virtual float nativeAUMaximum() const = 0;
    virtual std::uint32_t nativeAUUnit() const = 0;
};

// Carried by a processor that restores the saved states of the AU shell and of
// the older AU build itself (the wrapper finds it by a dynamic cast).
class NativeStateCompatibility
{
public:
    virtual ~NativeStateCompatibility() = default;
    virtual bool restoreLegacyAUState(const char* text, std::size_t size) = 0;
    virtual bool restoreNativeAUState(const void* bytes, std::size_t size) = 0;
};

}  // namespace vesk::au
