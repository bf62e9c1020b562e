#pragma once

// The AU class-info dictionary and its values, in place of the host's property
// list objects: integers, byte data, text and dictionaries, read and written as
// XML property lists.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::au {

class PlistValue;
using PlistDictionary = std::map<std::string, PlistValue>;

class PlistValue
{
public:
    enum class Kind
    {
        Integer,
        Data,
        String,
        Dictionary
    };

    PlistValue() = default;
    static PlistValue integer(std::int64_t value);
    static PlistValue data(std::vector<std::uint8_t> bytes);
    static PlistValue string(std::string text);
    static PlistValue dictionary(PlistDictionary entries);

    Kind kind() const noexcept { return valueKind; }
    bool isInteger() const noexcept { return valueKind == Kind::Integer; }
    bool isData() const noexcept { return valueKind == Kind::Data; }
    bool isString() const noexcept { return valueKind == Kind::String; }
    bool isDictionary() const noexcept { return valueKind == Kind::Dictionary; }

    std::int64_t asInteger() const noexcept { return integerValue; }
    const std::vector<std::uint8_t>& asData() const noexcept { return dataValue; }
    const std::string& asString() const noexcept { return stringValue; }
    const PlistDictionary& asDictionary() const;
    PlistDictionary& asDictionary();

    // The entry under key of a dictionary, or null.
    const PlistValue* find(const std::string& key) const;

    bool operator==(const PlistValue& other) const;

private:
    Kind valueKind = Kind::Integer;
    std::int64_t integerValue = 0;
    std::vector<std::uint8_t> dataValue;
    std::string stringValue;
    std::shared_ptr<PlistDictionary> dictionaryValue;
};

// XML property list text of a value (an "<plist>" document).
std::string writePropertyListXml(const PlistValue& value);

// The value of an XML property list, or nothing when the text is not one this
// layer can represent.
std::optional<PlistValue> readPropertyListXml(const std::string& text);

}  // namespace vesk::au
