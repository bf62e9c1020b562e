/*
 * Holds a property list value of one of four kinds (integer, data, string or dictionary) and
 * converts it to and from the XML property list form through tinyxml2. Dictionaries sit behind a
 * shared pointer, so copying a value is cheap, and the mutable accessor clones a shared dictionary
 * before the first write. Writing walks the value recursively under a plist root. Reading parses
 * the text, takes the first element inside plist and maps each element back, failing the whole
 * read on any element or text it does not accept.
 */
#include "platform/au/PropertyList.h"

#include <tinyxml2.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace vesk::au {

PlistValue PlistValue::integer(std::int64_t value)
{
    PlistValue v;
    v.valueKind = Kind::Integer;
    v.integerValue = value;
    return v;
}

PlistValue PlistValue::data(std::vector<std::uint8_t> bytes)
{
    PlistValue v;
    v.valueKind = Kind::Data;
    v.dataValue = std::move(bytes);
    return v;
}

PlistValue PlistValue::string(std::string text)
{
    PlistValue v;
    v.valueKind = Kind::String;
    v.stringValue = std::move(text);
    return v;
}

PlistValue PlistValue::dictionary(PlistDictionary entries)
{
    PlistValue v;
    v.valueKind = Kind::Dictionary;
    v.dictionaryValue = std::make_shared<PlistDictionary>(std::move(entries));
    return v;
}

const PlistDictionary& PlistValue::asDictionary() const
{
    // Non-dictionary values, and dictionaries never written to, read as this shared empty
    // dictionary.
    static const PlistDictionary empty;
    return dictionaryValue ? *dictionaryValue : empty;
}

PlistDictionary& PlistValue::asDictionary()
{
    // Writing through a non-dictionary value throws; for a dictionary, a copy made with b = a
    // followed by b.asDictionary()[key] = v gets its own clone, and a stays unchanged.
    if (valueKind != Kind::Dictionary)
        throw std::logic_error("The property list value is not a dictionary.");
    // Copies share nothing once written to.
    if (!dictionaryValue)
        dictionaryValue = std::make_shared<PlistDictionary>();
    else if (dictionaryValue.use_count() > 1)
        dictionaryValue = std::make_shared<PlistDictionary>(*dictionaryValue);
    return *dictionaryValue;
}

const PlistValue* PlistValue::find(const std::string& key) const
{
    // Null both for a non-dictionary value and for a key that is absent.
    if (valueKind != Kind::Dictionary || !dictionaryValue)
        return nullptr;
    const auto it = dictionaryValue->find(key);
    return it == dictionaryValue->end() ? nullptr : &it->second;
}

bool PlistValue::operator==(const PlistValue& other) const
{
    if (valueKind != other.valueKind)
        return false;
    switch (valueKind) {
    case Kind::Integer: return integerValue == other.integerValue;
    case Kind::Data: return dataValue == other.dataValue;
    case Kind::String: return stringValue == other.stringValue;
    // Dictionaries compare by their entries, so two separately built dictionaries with the same
    // entries are equal.
    case Kind::Dictionary: return asDictionary() == other.asDictionary();
    }
    return false;
}

namespace {

// Property list data is RFC 4648 base64.
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encodeBase64(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    // Four characters per started group of three bytes: 4 bytes reserve (6 / 3) * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Handles full three-byte groups only; the test i + 2 < size stops before a tail of one or two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += base64Alphabet[n & 63];
    }
    // A one-byte tail gives two characters and "==", a two-byte tail three characters and "="; the
    // byte 0x4D encodes as "TQ==".
    if (i < bytes.size()) {
        std::uint32_t n = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= std::uint32_t(bytes[i + 1]) << 8;
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? base64Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(const char* text)
{
    // The reverse table is rebuilt on each call; -1 marks bytes outside the alphabet.
    std::array<int, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(base64Alphabet[i])] = i;
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    bool padding = false;
    // A null text decodes to no bytes; whitespace is skipped wherever it appears.
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        // Once any '=' has been seen, a further alphabet character fails the decode, and so does
        // any byte outside the alphabet.
        if (padding || table[c] < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(table[c]);
        count += 6;
        // Each 6-bit group is appended to bits, and a byte is emitted as soon as 8 bits are
        // pending; fewer than 8 bits left at the end are dropped, so "TQ==" yields the single byte
        // 0x4D.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
        }
    }
    return out;
}

void writeValue(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* parent, const PlistValue& value)
{
    switch (value.kind()) {
    case PlistValue::Kind::Integer:
        parent->InsertNewChildElement("integer")->SetText(static_cast<int64_t>(value.asInteger()));
        break;
    case PlistValue::Kind::Data:
        parent->InsertNewChildElement("data")->SetText(encodeBase64(value.asData()).c_str());
        break;
    case PlistValue::Kind::String: parent->InsertNewChildElement("string")->SetText(value.asString().c_str()); break;
    case PlistValue::Kind::Dictionary: {
        auto* dict = parent->InsertNewChildElement("dict");
        // Each entry is written as a key element followed directly by its value element, in the
        // dictionary's iteration order.
        for (const auto& [key, entry] : value.asDictionary()) {
            dict->InsertNewChildElement("key")->SetText(key.c_str());
            writeValue(document, dict, entry);
        }
        break;
    }
    }
}

std::optional<PlistValue> readValue(const tinyxml2::XMLElement* element)
{
    const std::string name = element->Name();
    const char* text = element->GetText();
    if (name == "integer") {
        if (text == nullptr)
            return std::nullopt;
        errno = 0;
        char* end = nullptr;
        // The whole text must be a decimal number within long long range: "12x" and an empty
        // element fail, and errno catches overflow.
        const long long v = std::strtoll(text, &end, 10);
        if (errno != 0 || end == text || *end != '\0')
            return std::nullopt;
        return PlistValue::integer(v);
    }
    if (name == "string")
        return PlistValue::string(text != nullptr ? text : "");
    if (name == "data") {
        auto bytes = decodeBase64(text);
        if (!bytes)
            return std::nullopt;
        return PlistValue::data(std::move(*bytes));
    }
    if (name == "dict") {
        PlistDictionary entries;
        // Children must alternate key and value. A non-key where a key is due, or a key with no
        // value after it, fails the read; a repeated key keeps its last value, and a key without
        // text becomes the empty key.
        for (const auto* key = element->FirstChildElement(); key != nullptr;) {
            if (std::string(key->Name()) != "key")
                return std::nullopt;
            const auto* item = key->NextSiblingElement();
            if (item == nullptr)
                return std::nullopt;
            auto value = readValue(item);
            if (!value)
                return std::nullopt;
            entries[key->GetText() != nullptr ? key->GetText() : ""] = std::move(*value);
            key = item->NextSiblingElement();
        }
        return PlistValue::dictionary(std::move(entries));
    }
    // Any other element, such as real, true or array, is refused, and that fails every enclosing
    // dict too.
    return std::nullopt;
}

}  // namespace

std::string writePropertyListXml(const PlistValue& value)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    document.InsertEndChild(document.NewUnknown(
        "DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\""));
    auto* plist = document.NewElement("plist");
    plist->SetAttribute("version", "1.0");
    document.InsertEndChild(plist);
    writeValue(document, plist, value);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminator, which the returned string leaves out.
    return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

std::optional<PlistValue> readPropertyListXml(const std::string& text)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return std::nullopt;
    const auto* plist = document.FirstChildElement("plist");
    // Only the first element inside plist is read; a plist with no element, or text that does not
    // parse, gives no value.
    if (plist == nullptr || plist->FirstChildElement() == nullptr)
        return std::nullopt;
    return readValue(plist->FirstChildElement());
}

}  // namespace vesk::au
