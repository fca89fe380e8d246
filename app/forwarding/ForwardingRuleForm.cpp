/*
 * Converts a forwarding rule into editable text and back, without touching any widget. ruleForm
 * fills the form from a record; ruleFromForm builds a record only once isValid has passed, which
 * is why it can dereference the parsed bind port. The id and creation time pass through unchanged,
 * so an edited rule remains the same rule.
 */
#include <app/forwarding/ForwardingRuleForm.hpp>

#include <limits>

namespace orrindel {

QString hostPickerRowText(const HostRecord& host) {
    return QString::fromStdString(host.label) + QStringLiteral(" \u00b7 ") + QString::fromStdString(host.address);
}

// Takes one optional sign followed by decimal digits only: "+080" gives 80. Empty text, a lone
// sign, a blank or a number too large for the type gives nullopt.
std::optional<std::int64_t> parseRulePort(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range is one larger.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, as signed overflow is undefined. Division rounds towards zero,
        // which gives the exact limit: with value at -922337203685477580, a digit of 8 has that
        // same limit and passes, while 9 has the limit -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The lowest value has no positive counterpart, so 9223372036854775808 is refused without a
    // minus sign and accepted with one.
    if (value == lowest) return std::nullopt;
    return -value;
}

ForwardingRuleForm ruleForm(const ForwardingRuleRecord& rule, const std::string& hostID) {
    ForwardingRuleForm form;
    form.ruleID = rule.id;
    form.createdAt = rule.createdAt;
    form.hostID = hostID;
    form.type = rule.type;
    form.bindAddr = rule.bindAddr;
    // A stored port below 1 isn't written out; the form keeps its default text.
    if (rule.bindPort >= 1) form.bindPort = std::to_string(rule.bindPort);
    form.destAddr = rule.destAddr.value_or(std::string());
    if (rule.destPort) form.destPort = std::to_string(*rule.destPort);
    form.enabled = rule.enabled;
    return form;
}

bool isValid(const ForwardingRuleForm& form) {
    if (form.hostID.empty()) return false;
    if (!parseRulePort(form.bindPort)) return false;
    // The destination isn't looked at for a dynamic rule, so text left over from another type
    // can't block saving.
    if (form.type == ForwardingType::dynamic) return true;
    return !form.destAddr.empty() && parseRulePort(form.destPort).has_value();
}

std::optional<ForwardingRuleRecord> ruleFromForm(const ForwardingRuleForm& form) {
    if (!isValid(form)) return std::nullopt;
    ForwardingRuleRecord rule;
    rule.id = form.ruleID;
    rule.hostId = form.hostID;
    rule.type = form.type;
    // An empty listen address is stored as the loopback address that the editor shows as its
    // placeholder.
    rule.bindAddr = form.bindAddr.empty() ? std::string("127.0.0.1") : form.bindAddr;
    rule.bindPort = *parseRulePort(form.bindPort);
    if (form.type != ForwardingType::dynamic) {
        rule.destAddr = form.destAddr;
        rule.destPort = parseRulePort(form.destPort);
    }
    rule.enabled = form.enabled;
    rule.createdAt = form.createdAt;
    return rule;
}

QString bindCaption(ForwardingType type) {
    return type == ForwardingType::remote ? QStringLiteral("Bind on server") : QStringLiteral("Listen address");
}

QString ruleExplanation(ForwardingType type) {
    switch (type) {
    case ForwardingType::local:
        return QStringLiteral("This computer listens; connections are forwarded to destination via the server.");
    case ForwardingType::remote:
        return QStringLiteral("Server listens; connections there are forwarded to destination from this computer.");
    case ForwardingType::dynamic:
        return QStringLiteral("A local SOCKS5 proxy; apps pick the destination per-connection.");
    }
    // Reached only by a value that no case names.
    return {};
}

}  // namespace orrindel
