/*
 * Parses JSON text into a DOM that remembers which objects repeated a key, something a plain parse
 * loses. The parser's events drive StrictJsonBuilder, which fills the root and the duplicate set
 * of a StrictJson. A repeat does not fail the parse; it surfaces when member is asked for that
 * key, so repeats of keys nobody reads do no harm.
 */
#include "lifecycle/strict_json.h"

#include <vector>

namespace orven {

using nlohmann::json;

// Builds the DOM while noting repeated keys per object. Objects are told apart
// by the address of their member map, which stays put when the value holding
// it is moved into its parent.
class StrictJsonBuilder : public nlohmann::json_sax<json> {
public:
    explicit StrictJsonBuilder(StrictJson& doc)
        : m_doc(doc)
    {
    }

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(number_integer_t v) override { return put(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
    bool string(string_t& v) override { return put(json(v)); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override
    {
        json* slot = place(json::object());
        m_open.push_back(slot);
        m_keys.emplace_back();
        return true;
    }
    bool key(string_t& k) override
    {
        auto& seen = m_keys.back();
        // The set entry pairs the object's identity with the key, so the same key in two different
        // objects is no repeat. In {"a":1,"a":2} the second "a" is recorded, and the slot ends up
        // holding 2.
        if (!seen.insert(k).second)
            m_doc.m_duplicates.emplace(identity(*m_open.back()), k);
        m_pending_key = k;
        return true;
    }
    bool end_object() override
    {
        m_open.pop_back();
        m_keys.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        json* slot = place(json::array());
        m_open.push_back(slot);
        // Arrays have no keys, but the empty set keeps m_keys as deep as m_open, so back() on both
        // refers to the same container.
        m_keys.emplace_back();
        return true;
    }
    bool end_array() override
    {
        m_open.pop_back();
        m_keys.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override
    {
        m_error = "invalid JSON at byte " + std::to_string(position) + ": " + ex.what();
        return false;
    }

    const std::string& error() const { return m_error; }

    // get_ref throws for a value that is not an object, so callers check first. Copying a json
    // object makes a new map with a new address: recorded duplicates match only the original or a
    // value moved from it.
    static const void* identity(const json& object) { return &object.get_ref<const json::object_t&>(); }

private:
    bool put(json value)
    {
        place(std::move(value));
        return true;
    }

    // Stores the value as the root, as the next array element or under the pending key, and
    // returns its final address for m_open.
    json* place(json value)
    {
        if (m_open.empty()) {
            m_doc.m_root = std::move(value);
            return &m_doc.m_root;
        }
        json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[m_pending_key];
        slot = std::move(value);
        return &slot;
    }

    StrictJson& m_doc;
    // Pointers to the open containers, outermost first. Only the innermost one grows, so when an
    // array reallocates, the elements that move are already closed and no pointer here dangles.
    std::vector<json*> m_open;
    std::vector<std::set<std::string>> m_keys;
    std::string m_pending_key;
    std::string m_error;
};

Result<StrictJson> StrictJson::parse(std::string_view text)
{
    StrictJson doc;
    StrictJsonBuilder builder(doc);
    bool ok = false;
    try {
        // The final true demands that the text ends after one value, so "{} x" is an error.
        ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
    } catch (const std::exception& ex) {
        return fail(std::string("invalid JSON: ") + ex.what());
    }
    if (!ok)
        return fail(builder.error().empty() ? "invalid JSON" : builder.error());
    return doc;
}

bool StrictJson::duplicated(const json& object, const std::string& key) const
{
    if (!object.is_object())
        return false;
    return m_duplicates.contains({ StrictJsonBuilder::identity(object), key });
}

Result<const json*> StrictJson::member(const json& object, const std::string& key) const
{
    if (duplicated(object, key))
        return fail("duplicate field `" + key + "`");
    // find on a value that is not an object returns end(), so it reads as an absent key: a success
    // holding nullptr, which callers must test before use.
    auto it = object.find(key);
    if (it == object.end())
        return static_cast<const json*>(nullptr);
    return &*it;
}

} // namespace orven
