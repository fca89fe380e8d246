/*
 * Connects exchange files with the store: files are opened into payloads or sealed from them, and
 * payloads are read from or written to the database. Opening a file comes before the database work
 * is queued, so no transaction waits on key derivation. previewMerge only reads; applyMerge takes
 * its result back, plans a second time inside the write and compares. importFile has no preview to
 * honour, so it plans once inside the write and applies that plan directly.
 */
#include <vault-store/exchange/VaultBackup.hpp>

#include <vault-store/exchange/ExchangeFile.hpp>
#include <vault-store/exchange/MergeApply.hpp>
#include <vault-store/exchange/ReplaceImport.hpp>
#include <vault-store/exchange/StoreSnapshot.hpp>

#include <vault-format/VaultFormatCodec.hpp>
#include <vault-format/VaultMerge.hpp>

#include <VaultCore/PasswordForms.hpp>
#include <VaultCore/Uuid.hpp>

#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// asio's coroutine frames pair an unsized operator new with a sized operator
// delete; after inlining g++ 12 takes that for a mismatch (GCC PR 109224).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace orrindel::VaultBackup {

namespace {

// The passphrase's NFC form first, then — for a file sealed before
// passphrases were normalised — the bytes as typed.
VaultPayload openFile(const std::filesystem::path& file, std::string_view passphrase) {
    const VaultEnvelope envelope = ExchangeFile::readEnvelope(file);
    const std::vector<SecureBytes> forms = PasswordForms::opening(passphrase);
    // The loop ends only by returning or throwing. It needs at least one form, since forms[0] is
    // used without a check.
    for (std::size_t i = 0;; ++i) {
        try {
            return VaultFormatCodec::open(envelope, PasswordForms::text(forms[i]));
        } catch (const VaultFormatCodec::CodecError& error) {
            // Only the kind that can mean a wrong passphrase leads to the next form; other codec
            // errors are rethrown at once. With two forms, a failure at i = 0 goes on, while at i
            // = 1 the test 1 + 1 == 2 rethrows, so the caller sees the error of the last form.
            if (error.kind() != VaultFormatCodec::CodecError::Kind::wrongPassphraseOrCorrupt || i + 1 == forms.size())
                throw;
        }
    }
}

// Plans against the store as the write transaction sees it, so the plan
// written is exactly the plan made.
MergePlan planInTransaction(Connection& db, const VaultPayload& imported, const std::string& now,
                            const std::function<std::string()>& makeId) {
    return VaultMerge::plan(imported, VaultStore::readLocalState(db), now, makeId);
}

}  // namespace

StalePreviewError::StalePreviewError()
    : std::runtime_error("the vault changed since the preview — preview the file again") {}

std::string newId() { return newUuidText(); }

asio::awaitable<void> exportToFile(VaultDatabase database, std::filesystem::path destination,
                                   std::shared_ptr<const SecureBytes> passphrase, std::string exportedAt,
                                   std::optional<std::string> device, std::optional<std::string> appVersion,
                                   std::int64_t memKiB) {
    // The read is over before sealing starts, so no read transaction stays open during the
    // derivation and the file write. Changes made to the store after this point are not in the
    // file.
    const auto payload = co_await VaultStore::snapshot(database);
    ExchangeFile::writeSealed(payload, PasswordForms::text(*passphrase), memKiB, std::move(exportedAt),
                              std::move(device), std::move(appVersion), destination);
}

VaultEnvelope readEnvelope(const std::filesystem::path& file) { return ExchangeFile::readEnvelope(file); }

asio::awaitable<MergePreview> previewMerge(std::filesystem::path file, std::shared_ptr<const SecureBytes> passphrase,
                                           VaultDatabase database, std::string now) {
    MergePreview preview;
    // The file is opened first, so a wrong passphrase ends the preview before the store is read.
    preview.imported = openFile(file, PasswordForms::text(*passphrase));
    const auto localState = co_await VaultStore::loadLocalState(database);
    preview.plan = VaultMerge::plan(preview.imported, localState, now, newId);
    // Moved only after planning has used it. applyMerge must plan with this same text, as another
    // time could make an otherwise equal plan differ.
    preview.now = std::move(now);
    co_return preview;
}

asio::awaitable<void> applyMerge(MergePreview preview, VaultDatabase database) {
    auto work = [preview = std::make_shared<const MergePreview>(std::move(preview))](Connection& db) {
        // The same "Imported" vault id, so that an unchanged store plans
        // exactly what the preview showed.
        const auto& importedVault = preview->plan.importedVault;
        // newId serves the case where the preview created no such vault; if the fresh plan now
        // creates one, it no longer matches and is rejected. The lambda refers to the preview by
        // reference, so it must not outlive this call.
        const std::function<std::string()> sameId = [&] { return importedVault ? importedVault->id : newId(); };
        const auto fresh = planInTransaction(db, preview->imported, preview->now, sameId);
        // Whole plans are compared, not the store's rows, so a change in the store that leaves the
        // plan equal does not make the preview stale.
        if (fresh != preview->plan) throw StalePreviewError();
        VaultStore::applyMergeInTransaction(db, fresh);
    };
    co_await database.dbQueue()->asyncWrite(std::move(work), asio::use_awaitable);
}

asio::awaitable<std::optional<MergePlan>> importFile(std::filesystem::path file,
                                                     std::shared_ptr<const SecureBytes> passphrase, ImportMode mode,
                                                     VaultDatabase database, std::string now) {
    // Both modes open the file here, so a failure to read or decode it surfaces before a write is
    // queued. The shared pointer lets the queued work hold the payload without copying it.
    auto imported = std::make_shared<const VaultPayload>(openFile(file, PasswordForms::text(*passphrase)));
    if (mode == ImportMode::replace) {
        // The routine is called directly because applyReplace takes its payload by value and would
        // need a copy of this shared, const one.
        auto work = [imported](Connection& db) { VaultStore::applyReplaceInTransaction(db, *imported); };
        co_await database.dbQueue()->asyncWrite(std::move(work), asio::use_awaitable);
        co_return std::nullopt;
    }
    auto work = [imported, now = std::move(now)](Connection& db) {
        // Planning and applying share one transaction, so no other write can come between them,
        // and new ids can be drawn freely.
        auto plan = planInTransaction(db, *imported, now, newId);
        VaultStore::applyMergeInTransaction(db, plan);
        return plan;
    };
    // asyncWrite hands back what the work returns, here the applied plan, which becomes the value
    // of the optional.
    co_return co_await database.dbQueue()->asyncWrite(std::move(work), asio::use_awaitable);
}

}  // namespace orrindel::VaultBackup
