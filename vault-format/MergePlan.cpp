/*
 * Hashes an EntityRef by feeding its table name and then its identifier into one seed, so it can
 * key unordered containers.
 */
#include <vault-format/MergePlan.hpp>

#include <vault-format/detail/HashCombine.hpp>

#include <string_view>

std::size_t std::hash<orrindel::EntityRef>::operator()(const orrindel::EntityRef& ref) const noexcept {
    using orrindel::detail::hashCombine;
    return hashCombine(hashCombine(std::size_t{0}, std::string_view(ref.entity)), std::string_view(ref.id));
}
