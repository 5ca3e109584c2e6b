/*
 * Parses two kinds of backend reply into typed records, and writes in-flight summary items back
 * out as JSON. Each envelope function parses the body into a StrictJson document and walks it from
 * the root down, with one RecordReader for each object. TRY passes the first error straight up, so
 * a caller gets a complete envelope or an error and never a partly filled record. The results own
 * their strings and outlive the document.
 */
#include "lifecycle/backend_replies.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "lifecycle/strict_json.h"

namespace orven {

using nlohmann::json;

namespace {

// Reads the fields of one record out of one JSON object of a strict document.
class RecordReader {
public:
    RecordReader(const StrictJson& doc, const json& value, std::string record)
        : m_doc(doc)
        , m_value(value)
        , m_record(std::move(record))
    {
    }

    // The read functions call this before any field, so a null or an array in place of a record
    // gives an error that names the record.
    Unit expect_object() const
    {
        if (!m_value.is_object())
            return fail("invalid type: expected an object for " + m_record);
        return {};
    }

    // The member, or null when absent; a repeated field key is an error.
    Result<const json*> field(const std::string& name) const { return m_doc.member(m_value, name); }

    // Only an absent key is missing. A JSON null counts as present and passes here, so the typed
    // readers report it as a wrong type.
    Result<const json*> required(const std::string& name) const
    {
        const json* v = TRY(field(name));
        if (!v)
            return fail("missing field `" + name + "` in " + m_record);
        return v;
    }

    Result<bool> boolean(const std::string& name) const
    {
        // The dereference relies on required having turned an absent field into an error, so the
        // pointer is not null here.
        const json& v = *TRY(required(name));
        if (!v.is_boolean())
            return fail("invalid type for `" + name + "`: expected a boolean");
        return v.get<bool>();
    }

    Result<std::string> text(const std::string& name) const
    {
        const json& v = *TRY(required(name));
        if (!v.is_string())
            return fail("invalid type for `" + name + "`: expected a string");
        return v.get<std::string>();
    }

    Result<std::int64_t> integer(const std::string& name) const
    {
        const json& v = *TRY(required(name));
        // The library reports unsigned values as integers too, so the second test is needed to
        // leave just the signed ones for this branch.
        if (v.is_number_integer() && !v.is_number_unsigned())
            return v.get<std::int64_t>();
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            // 9223372036854775807 is the largest value accepted. One more would not fit the signed
            // result, and the cast below would turn it negative.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return fail("invalid value for `" + name + "`: integer out of range");
            return static_cast<std::int64_t>(u);
        }
        // The stored type decides, not the value, so 3.0 is refused although it is whole.
        if (v.is_number_float())
            return fail("invalid type for `" + name + "`: floating point, expected an integer");
        return fail("invalid type for `" + name + "`: expected an integer");
    }

    // Integers are accepted as well, so a score written as 1 reads as 1.0. Whole numbers beyond
    // 2^53 may be rounded.
    Result<double> number(const std::string& name) const
    {
        const json& v = *TRY(required(name));
        if (!v.is_number())
            return fail("invalid type for `" + name + "`: expected a number");
        return v.get<double>();
    }

    // A list field: empty when absent, an error when null or not an array.
    template<class T, class ReadItem>
    Result<std::vector<T>> list(const std::string& name, ReadItem read_item) const
    {
        const json* v = TRY(field(name));
        std::vector<T> out;
        if (!v)
            return out;
        if (!v->is_array())
            return fail("invalid type for `" + name + "`: expected an array");
        // One bad item fails the whole list; items read before it are dropped with the local
        // vector.
        for (const json& item : *v)
            out.push_back(TRY(read_item(item)));
        return out;
    }

    // An optional record: none when absent or null.
    template<class T, class ReadRecord>
    Result<std::optional<T>> optional_record(const std::string& name, ReadRecord read_record) const
    {
        // Null is allowed here, unlike in list. A value that is present but malformed is still an
        // error and is not treated as none.
        const json* v = TRY(field(name));
        if (!v || v->is_null())
            return std::optional<T> {};
        return std::optional<T>(TRY(read_record(*v)));
    }

private:
    // The document and the value are borrowed, so a reader must not outlive them. Each reader here
    // is local to a function that runs while the envelope function still holds the document.
    const StrictJson& m_doc;
    const json& m_value;
    std::string m_record;
};

Result<InFlightSummaryItem> read_summary_item(const StrictJson& doc, const json& value)
{
    RecordReader r(doc, value, "InFlightSummaryItem");
    TRY(r.expect_object());
    InFlightSummaryItem item;
    item.label = TRY(r.text("label"));
    item.count = TRY(r.integer("count"));
    return item;
}

Result<InFlightData> read_in_flight_data(const StrictJson& doc, const json& value)
{
    RecordReader r(doc, value, "InFlightData");
    TRY(r.expect_object());
    InFlightData data;
    data.in_flight = TRY(r.boolean("in_flight"));
    // list hands over only the item, so the lambda captures the document, which the nested reader
    // needs for its own field lookups.
    data.summary = TRY(r.list<InFlightSummaryItem>("summary", [&](const json& v) { return read_summary_item(doc, v); }));
    return data;
}

Result<WatchAlertItem> read_alert_item(const StrictJson& doc, const json& value)
{
    RecordReader r(doc, value, "WatchAlertItem");
    TRY(r.expect_object());
    WatchAlertItem item;
    item.dataset_name = TRY(r.text("dataset_name"));
    item.detail = TRY(r.text("detail"));
    item.from_score = TRY(r.number("from_score"));
    item.to_score = TRY(r.number("to_score"));
    return item;
}

Result<WatchAlertCheckData> read_alert_data(const StrictJson& doc, const json& value)
{
    RecordReader r(doc, value, "WatchAlertCheckData");
    TRY(r.expect_object());
    WatchAlertCheckData data;
    data.items = TRY(r.list<WatchAlertItem>("items", [&](const json& v) { return read_alert_item(doc, v); }));
    return data;
}

} // namespace

// success and data are read independently: a reply with success true and no data is accepted, and
// so is false with data. Callers have to look at both.
Result<InFlightEnvelope> read_in_flight_envelope(std::string_view body)
{
    StrictJson doc = TRY(StrictJson::parse(body));
    RecordReader r(doc, doc.root(), "InFlightEnvelope");
    TRY(r.expect_object());
    InFlightEnvelope env;
    env.success = TRY(r.boolean("success"));
    env.data = TRY(r.optional_record<InFlightData>("data", [&](const json& v) { return read_in_flight_data(doc, v); }));
    return env;
}

Result<WatchAlertCheckEnvelope> read_watch_alert_envelope(std::string_view body)
{
    StrictJson doc = TRY(StrictJson::parse(body));
    RecordReader r(doc, doc.root(), "WatchAlertCheckEnvelope");
    TRY(r.expect_object());
    WatchAlertCheckEnvelope env;
    env.success = TRY(r.boolean("success"));
    env.data = TRY(r.optional_record<WatchAlertCheckData>("data", [&](const json& v) { return read_alert_data(doc, v); }));
    return env;
}

// Written by hand, which keeps label ahead of count; a json object would sort its keys and put
// count first. One item labelled Export with count 2 gives [{"label":"Export","count":2}], and an
// empty list gives [].
std::string write_in_flight_summary(const std::vector<InFlightSummaryItem>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"label\":";
        // Labels were read from valid JSON text; a label that is not valid
        // UTF-8 still gets written, with the bad bytes replaced.
        out += json(items[i].label).dump(-1, ' ', false, json::error_handler_t::replace);
        out += ",\"count\":";
        out += std::to_string(items[i].count);
        out += '}';
    }
    out += ']';
    return out;
}

} // namespace orven
