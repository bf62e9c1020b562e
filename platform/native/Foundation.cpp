/*
 * Implements the reference counting, the value classes and the selector registry. Objects start
 * with one reference and delete themselves when release takes the count to zero. A Dictionary
 * retains each object it stores and releases them all when destroyed. Selectors are the addresses
 * of heap strings held in a process-wide table, so one name always maps to one pointer.
 */
#include "platform/native/Foundation.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace cocoa {
Object::~Object() = default;

// Relaxed is enough: the caller already holds a reference, so adding one needs no ordering.
void Object::retain() const noexcept { references_.fetch_add(1, std::memory_order_relaxed); }

void Object::release() const noexcept
{
    // acq_rel makes every earlier holder's writes visible to the thread whose release takes the
    // count from 1 to 0 and deletes.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

std::int32_t Object::retainCount() const noexcept { return references_.load(std::memory_order_relaxed); }

Number::~Number() = default;

Ref<Number> Number::withInteger(std::int64_t value) { return Ref<Number>::adopt(new Number(value)); }

Value::~Value() = default;

Ref<Value> Value::withPointer(void* pointer) { return Ref<Value>::adopt(new Value(pointer)); }

Ref<Dictionary> Dictionary::with(std::initializer_list<std::pair<std::string_view, Object*>> entries)
{
    Ref<Dictionary> dictionary = Ref<Dictionary>::adopt(new Dictionary());
    dictionary->entries_.reserve(entries.size());
    for (const auto& [key, object] : entries) {
        // Null objects and repeated keys are skipped, so {"a", x} then {"a", y} keeps and retains
        // only x.
        if (object == nullptr || dictionary->objectForKey(key) != nullptr)
            continue;
        object->retain();
        dictionary->entries_.emplace_back(std::string(key), object);
    }
    return dictionary;
}

Object* Dictionary::objectForKey(std::string_view key) const noexcept
{
    for (const auto& [name, object] : entries_)
        if (name == key)
            return object;
    return nullptr;
}

Dictionary::~Dictionary()
{
    for (auto& entry : entries_)
        entry.second->release();
}

namespace {
struct SelectorTable
{
    std::mutex mutex;
    // Each name's node is the selector: its address never moves.
    std::unordered_map<std::string, std::unique_ptr<std::string>> names;
};

SelectorTable& selectors()
{
    static SelectorTable table;
    return table;
}
}  // namespace

Selector registerSelector(const char* name)
{
    // Rejected before locking, so empty names never enter the table.
    if (name == nullptr || *name == '\0')
        return nullptr;
    SelectorTable& table = selectors();
    const std::lock_guard<std::mutex> lock(table.mutex);
    // operator[] inserts an empty node for a new name, filled just below; an existing name returns
    // its first node, hence the same pointer.
    std::unique_ptr<std::string>& node = table.names[name];
    if (!node)
        node = std::make_unique<std::string>(name);
    return node.get();
}

std::string selectorName(Selector selector)
{
    SelectorTable& table = selectors();
    const std::lock_guard<std::mutex> lock(table.mutex);
    // The reverse lookup scans the whole table; a null or unknown pointer matches nothing and
    // gives an empty string.
    for (const auto& [name, node] : table.names)
        if (node.get() == selector)
            return name;
    return {};
}

}  // namespace cocoa
