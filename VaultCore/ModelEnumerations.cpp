/*
 * Keeps the JSON work of the enumeration hooks out of the templates, so their header needs only
 * nlohmann's forward declarations.
 */
#include <VaultCore/ModelEnumerations.hpp>

#include <nlohmann/json.hpp>

namespace orrindel::detail {

void setEnumJsonText(nlohmann::json& json, std::string_view text) { json = std::string(text); }

std::string enumJsonText(const nlohmann::json& json) {
    if (!json.is_string()) throw DecodingError("enumeration value is not a string");
    return json.get<std::string>();
}

}  // namespace orrindel::detail
