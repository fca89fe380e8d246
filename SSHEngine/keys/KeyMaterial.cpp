#include <SSHEngine/keys/KeyMaterial.hpp>

#include <SSHEngine/keys/GuardedBytes.hpp>
#include <VaultCore/Crypto.hpp>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <sodium.h>

#include <memory>
#include <stdexcept>

namespace orrindel::KeyMaterial {

namespace {

struct GroupFree {
    void operator()(EC_GROUP* group) const noexcept { EC_GROUP_free(group); }
};
struct PointFree {
    void operator()(EC_POINT* point) const noexcept { EC_POINT_free(point); }
};
struct SecretFree {
    void operator()(BIGNUM* number) const noexcept { BN_clear_free(number); }
};
struct ContextFree {
    void operator()(BN_CTX* context) const noexcept { BN_CTX_free(context); }
};
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;
using Number = std::unique_ptr<BIGNUM, SecretFree>;
using Context = std::unique_ptr<BN_CTX, ContextFree>;

int curveId(SSHKeyType type) {
    switch (type) {
    case SSHKeyType::ecdsaP256:
        return NID_X9_62_prime256v1;
    case SSHKeyType::ecdsaP384:
        return NID_secp384r1;
    case SSHKeyType::ecdsaP521:
        return NID_secp521r1;
    case SSHKeyType::ed25519:
        break;
    }
    return NID_undef;
}

// Everything needed for one scalar multiplication on one curve.
struct Curve {
    Group group;
    Context context;

    explicit Curve(SSHKeyType type)
        : group(EC_GROUP_new_by_curve_name(curveId(type))), context(BN_CTX_secure_new()) {
        if (!group || !context) {
            throw std::runtime_error("libcrypto could not set up the curve");
        }
    }

    const BIGNUM* order() const { return EC_GROUP_get0_order(group.get()); }

    Point multiplyGenerator(const BIGNUM* scalar) const {
        Point point(EC_POINT_new(group.get()));
        if (!point || EC_POINT_mul(group.get(), point.get(), scalar, nullptr, nullptr, context.get()) != 1) {
            throw std::runtime_error("libcrypto could not multiply a point");
        }
        return point;
    }

    Bytes encodeUncompressed(const EC_POINT* point) const {
        Bytes out(EC_POINT_point2oct(group.get(), point, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, context.get()));
        if (out.empty() || EC_POINT_point2oct(group.get(), point, POINT_CONVERSION_UNCOMPRESSED, out.data(),
                                              out.size(), context.get()) != out.size()) {
            throw std::runtime_error("libcrypto could not encode a point");
        }
        return out;
    }

    // Whether y is the larger of y and p - y, i.e. the point is not the
    // compact-representable one of the pair ±Q.
    bool hasLargerY(const EC_POINT* point) const {
        Number prime(BN_new());
        Number y(BN_new());
        Number negated(BN_new());
        if (!prime || !y || !negated ||
            EC_GROUP_get_curve(group.get(), prime.get(), nullptr, nullptr, context.get()) != 1 ||
            EC_POINT_get_affine_coordinates(group.get(), point, nullptr, y.get(), context.get()) != 1 ||
            BN_sub(negated.get(), prime.get(), y.get()) != 1) {
            throw std::runtime_error("libcrypto could not read a point");
        }
        return BN_cmp(y.get(), negated.get()) > 0;
    }
};

Number scalarFrom(ByteView secret) {
    Number scalar(BN_secure_new());
    if (!scalar || BN_bin2bn(secret.data(), static_cast<int>(secret.size()), scalar.get()) == nullptr) {
        throw std::runtime_error("libcrypto could not read a scalar");
    }
    return scalar;
}

std::optional<Bytes> ecdsaPublicKey(SSHKeyType type, ByteView secret) {
    const Curve curve(type);
    const Number scalar = scalarFrom(secret);
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), curve.order()) >= 0) {
        return std::nullopt;
    }
    return curve.encodeUncompressed(curve.multiplyGenerator(scalar.get()).get());
}

SecureBytes generateEcdsaSecret(SSHKeyType type) {
    const Curve curve(type);
    Number scalar(BN_secure_new());
    if (!scalar) {
        throw std::runtime_error("libcrypto could not allocate a scalar");
    }
    do {
        if (BN_priv_rand_range(scalar.get(), curve.order()) != 1) {
            throw std::runtime_error("libcrypto could not draw a scalar");
        }
    } while (BN_is_zero(scalar.get()));
    // d and n - d give the points (x, y) and (x, p - y); keep the one with
    // the smaller y.
    if (curve.hasLargerY(curve.multiplyGenerator(scalar.get()).get()) &&
        BN_sub(scalar.get(), curve.order(), scalar.get()) != 1) {
        throw std::runtime_error("libcrypto could not negate a scalar");
    }
    GuardedBytes raw(sshKeySecretLength(type));
    if (BN_bn2binpad(scalar.get(), raw.data(), static_cast<int>(raw.size())) != static_cast<int>(raw.size())) {
        throw std::runtime_error("libcrypto could not write a scalar");
    }
    return SecureBytes(ByteView(raw.data(), raw.size()));
}

}  // namespace

std::optional<Bytes> publicKeyOf(SSHKeyType type, ByteView secret) {
    if (secret.size() != sshKeySecretLength(type)) {
        return std::nullopt;
    }
    if (type != SSHKeyType::ed25519) {
        return ecdsaPublicKey(type, secret);
    }
    Bytes publicKey(crypto_sign_PUBLICKEYBYTES);
    GuardedBytes expanded(crypto_sign_SECRETKEYBYTES);
    if (crypto_sign_seed_keypair(publicKey.data(), expanded.data(), secret.data()) != 0) {
        return std::nullopt;
    }
    return publicKey;
}

SecureBytes generateSecret(SSHKeyType type) {
    if (type == SSHKeyType::ed25519) {
        return Crypto::randomKey(sshKeySecretLength(type));
    }
    return generateEcdsaSecret(type);
}

}  // namespace orrindel::KeyMaterial
