#pragma once
// The object model of the system's windowing library, as the editor and a
// standalone application that hosts it use it: reference-counted objects
// (immutable dictionaries, numbers, values wrapping a pointer) and selectors
// registered by name. Every class lives in this shared library, so the module
// bundle, the application and the tests share one type identity and one
// selector table per process.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define COCOA_EXPORT __attribute__((visibility("default")))

namespace cocoa {
// A reference-counted object. It is made with one reference, which its maker
// holds (normally through a Ref); the last release deletes it.
class COCOA_EXPORT Object
{
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void retain() const noexcept;
    void release() const noexcept;
    std::int32_t retainCount() const noexcept;

protected:
    Object() = default;
    virtual ~Object();

private:
    mutable std::atomic<std::int32_t> references_{1};
};

// An owning reference: retains what it copies, releases what it drops.
template <typename T>
class Ref
{
public:
    Ref() = default;
    Ref(const Ref& other) : object_(other.object_)
    {
        if (object_ != nullptr)
            object_->retain();
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <typename U>
    Ref(Ref<U>&& other) noexcept : object_(other.leak())
    {}
    ~Ref() { reset(); }
    Ref& operator=(Ref other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }

    // Takes over a reference the caller owns (a new object's first one).
    static Ref adopt(T* object) noexcept
    {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own to an object someone else holds.
    static Ref retained(T* object) noexcept
    {
        if (object != nullptr)
            object->retain();
        return adopt(object);
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    void reset() noexcept
    {
        if (T* object = std::exchange(object_, nullptr))
            object->release();
    }
    // Hands the reference to the caller.
    T* leak() noexcept { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

// A whole number.
class COCOA_EXPORT Number final : public Object
{
public:
    static Ref<Number> withInteger(std::int64_t value);
    std::int64_t integerValue() const noexcept { return value_; }

private:
    explicit Number(std::int64_t value) : value_(value) {}
    ~Number() override;
    std::int64_t value_;
};

// A value object wrapping a pointer it neither owns nor reads.
class COCOA_EXPORT Value final : public Object
{
public:
    static Ref<Value> withPointer(void* pointer);
    void* pointerValue() const noexcept { return pointer_; }

private:
    explicit Value(void* pointer) : pointer_(pointer) {}
    ~Value() override;
    void* pointer_;
};

// An immutable dictionary from text keys to objects, each retained while the
// dictionary lives. A key given twice keeps its first object.
class COCOA_EXPORT Dictionary final : public Object
{
public:
    static Ref<Dictionary> with(std::initializer_list<std::pair<std::string_view, Object*>> entries);
    // The object under a key, or none (not retained for the caller).
    Object* objectForKey(std::string_view key) const noexcept;
    std::size_t count() const noexcept { return entries_.size(); }

private:
    Dictionary() = default;
    ~Dictionary() override;
    std::vector<std::pair<std::string, Object*>> entries_;
};

// A selector: one unique pointer per registered name, for the life of the
// process. Registering the same name again, from any thread, gives the same
// selector; an empty or missing name gives none.
using Selector = const void*;
COCOA_EXPORT Selector registerSelector(const char* name);
// The name a selector was registered under, or empty for an unknown pointer.
COCOA_EXPORT std::string selectorName(Selector selector);

}  // namespace cocoa
