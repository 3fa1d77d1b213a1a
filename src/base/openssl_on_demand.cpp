// The crypto and TLS libraries, loaded when one of their functions is first called (see
// base/on_demand.hpp): their first callers are a phone's or a guest's request, a TLS connection,
// a token, never the window at rest. Linked the ordinary way, they were some 1.8 MB of the idle
// window's memory, most of it pages their relocations dirtied.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "base/on_demand.hpp"

#define VEK_SONAME(lib, major) "lib" lib ".so." #major
#define VEK_SONAME_OF(lib, major) VEK_SONAME(lib, major)
#define VEK_FORWARD(library, ret, name, params, args) \
  VEK_FORWARD_TO(VEK_LIBRARY_##library, VEK_WHAT_##library, ret, name, params, args)
#define VEK_LIBRARY_Crypto VEK_SONAME_OF("crypto", OPENSSL_VERSION_MAJOR)
#define VEK_LIBRARY_Ssl VEK_SONAME_OF("ssl", OPENSSL_VERSION_MAJOR)
#define VEK_WHAT_Crypto "crypto"
#define VEK_WHAT_Ssl "TLS"

// libcrypto
VEK_FORWARD(Crypto, long, BIO_ctrl, (BIO * bp, int cmd, long larg, void* parg), (bp, cmd, larg, parg))
VEK_FORWARD(Crypto, size_t, BIO_ctrl_pending, (BIO * b), (b))
VEK_FORWARD(Crypto, int, BIO_free, (BIO * a), (a))
VEK_FORWARD(Crypto, int, BIO_new_bio_pair, (BIO * *bio1, size_t writebuf1, BIO** bio2, size_t writebuf2),
            (bio1, writebuf1, bio2, writebuf2))
VEK_FORWARD(Crypto, BIO*, BIO_new_file, (const char* filename, const char* mode), (filename, mode))
VEK_FORWARD(Crypto, BIO*, BIO_new_mem_buf, (const void* buf, int len), (buf, len))
VEK_FORWARD(Crypto, int, BIO_read, (BIO * b, void* data, int dlen), (b, data, dlen))
VEK_FORWARD(Crypto, int, BIO_write, (BIO * b, const void* data, int dlen), (b, data, dlen))
VEK_FORWARD(Crypto, void, CRYPTO_free, (void* ptr, const char* file, int line), (ptr, file, line))
VEK_FORWARD(Crypto, int, CRYPTO_memcmp, (const void* in_a, const void* in_b, size_t len), (in_a, in_b, len))
VEK_FORWARD(Crypto, void, ERR_clear_error, (void), ())
VEK_FORWARD(Crypto, unsigned long, ERR_get_error, (void), ())
VEK_FORWARD(Crypto, const char*, ERR_lib_error_string, (unsigned long e), (e))
VEK_FORWARD(Crypto, unsigned long, ERR_peek_error, (void), ())
VEK_FORWARD(Crypto, unsigned long, ERR_peek_last_error, (void), ())
VEK_FORWARD(Crypto, const char*, ERR_reason_error_string, (unsigned long e), (e))
VEK_FORWARD(Crypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s), (ctx, md, s))
VEK_FORWARD(Crypto, int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl))
VEK_FORWARD(Crypto, int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* d, size_t cnt), (ctx, d, cnt))
VEK_FORWARD(Crypto, int, EVP_EncodeBlock, (unsigned char* t, const unsigned char* f, int n), (t, f, n))
VEK_FORWARD(Crypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
VEK_FORWARD(Crypto, EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
VEK_FORWARD(Crypto, void, EVP_PKEY_free, (EVP_PKEY * pkey), (pkey))
VEK_FORWARD(Crypto, int, EVP_PKEY_is_a, (const EVP_PKEY* pkey, const char* name), (pkey, name))
VEK_FORWARD(Crypto, const EVP_MD*, EVP_sha256, (void), ())
VEK_FORWARD(Crypto, unsigned char*, HMAC,
            (const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* data, size_t data_len,
             unsigned char* md, unsigned int* md_len),
            (evp_md, key, key_len, data, data_len, md, md_len))
VEK_FORWARD(Crypto, void, OPENSSL_cleanse, (void* ptr, size_t len), (ptr, len))
VEK_FORWARD(Crypto, EVP_PKEY*, PEM_read_bio_Parameters, (BIO * bp, EVP_PKEY** x), (bp, x))
VEK_FORWARD(Crypto, EVP_PKEY*, PEM_read_bio_PrivateKey, (BIO * out, EVP_PKEY** x, pem_password_cb* cb, void* u),
            (out, x, cb, u))
VEK_FORWARD(Crypto, X509*, PEM_read_bio_X509, (BIO * out, X509** x, pem_password_cb* cb, void* u), (out, x, cb, u))
VEK_FORWARD(Crypto, X509*, PEM_read_bio_X509_AUX, (BIO * out, X509** x, pem_password_cb* cb, void* u), (out, x, cb, u))
VEK_FORWARD(Crypto, int, PKCS5_PBKDF2_HMAC,
            (const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter, const EVP_MD* digest,
             int keylen, unsigned char* out),
            (pass, passlen, salt, saltlen, iter, digest, keylen, out))
VEK_FORWARD(Crypto, int, RAND_bytes, (unsigned char* buf, int num), (buf, num))
VEK_FORWARD(Crypto, int, SHA256_Final, (unsigned char* md, SHA256_CTX* c), (md, c))
VEK_FORWARD(Crypto, int, SHA256_Init, (SHA256_CTX * c), (c))
VEK_FORWARD(Crypto, int, SHA256_Update, (SHA256_CTX * c, const void* data, size_t len), (c, data, len))
VEK_FORWARD(Crypto, X509*, X509_STORE_CTX_get_current_cert, (const X509_STORE_CTX* ctx), (ctx))
VEK_FORWARD(Crypto, int, X509_STORE_CTX_get_error_depth, (const X509_STORE_CTX* ctx), (ctx))
VEK_FORWARD(Crypto, void*, X509_STORE_CTX_get_ex_data, (const X509_STORE_CTX* ctx, int idx), (ctx, idx))
VEK_FORWARD(Crypto, int, X509_STORE_add_cert, (X509_STORE * ctx, X509* x), (ctx, x))
VEK_FORWARD(Crypto, int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM * param, const char* ipasc), (param, ipasc))

VEK_FORWARD(Crypto, int, X509_check_host,
            (X509 * x, const char* chk, size_t chklen, unsigned int flags, char** peername),
            (x, chk, chklen, flags, peername))
VEK_FORWARD(Crypto, int, X509_check_ip_asc, (X509 * x, const char* ipasc, unsigned int flags), (x, ipasc, flags))
VEK_FORWARD(Crypto, void, X509_free, (X509 * a), (a))
VEK_FORWARD(Crypto, EVP_PKEY*, d2i_PrivateKey_bio, (BIO * bp, EVP_PKEY** a), (bp, a))

// libssl
VEK_FORWARD(Ssl, uint64_t, SSL_CTX_clear_options, (SSL_CTX * ctx, uint64_t op), (ctx, op))
VEK_FORWARD(Ssl, long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void* parg), (ctx, cmd, larg, parg))
VEK_FORWARD(Ssl, void, SSL_CTX_free, (SSL_CTX * ctx), (ctx))
VEK_FORWARD(Ssl, X509_STORE*, SSL_CTX_get_cert_store, (const SSL_CTX* ctx), (ctx))
VEK_FORWARD(Ssl, pem_password_cb*, SSL_CTX_get_default_passwd_cb, (SSL_CTX * ctx), (ctx))
VEK_FORWARD(Ssl, void*, SSL_CTX_get_default_passwd_cb_userdata, (SSL_CTX * ctx), (ctx))
VEK_FORWARD(Ssl, void*, SSL_CTX_get_ex_data, (const SSL_CTX* ssl, int idx), (ssl, idx))
VEK_FORWARD(Ssl, SSL_verify_cb, SSL_CTX_get_verify_callback, (const SSL_CTX* ctx), (ctx))
VEK_FORWARD(Ssl, int, SSL_CTX_get_verify_mode, (const SSL_CTX* ctx), (ctx))
VEK_FORWARD(Ssl, int, SSL_CTX_load_verify_locations, (SSL_CTX * ctx, const char* CAfile, const char* CApath),
            (ctx, CAfile, CApath))
VEK_FORWARD(Ssl, SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* meth), (meth))
VEK_FORWARD(Ssl, int, SSL_CTX_set0_tmp_dh_pkey, (SSL_CTX * ctx, EVP_PKEY* dhpkey), (ctx, dhpkey))
VEK_FORWARD(Ssl, void, SSL_CTX_set_default_passwd_cb, (SSL_CTX * ctx, pem_password_cb* cb), (ctx, cb))
VEK_FORWARD(Ssl, void, SSL_CTX_set_default_passwd_cb_userdata, (SSL_CTX * ctx, void* u), (ctx, u))
VEK_FORWARD(Ssl, int, SSL_CTX_set_default_verify_paths, (SSL_CTX * ctx), (ctx))
VEK_FORWARD(Ssl, int, SSL_CTX_set_ex_data, (SSL_CTX * ssl, int idx, void* data), (ssl, idx, data))
VEK_FORWARD(Ssl, uint64_t, SSL_CTX_set_options, (SSL_CTX * ctx, uint64_t op), (ctx, op))
VEK_FORWARD(Ssl, void, SSL_CTX_set_verify, (SSL_CTX * ctx, int mode, SSL_verify_cb callback), (ctx, mode, callback))
VEK_FORWARD(Ssl, void, SSL_CTX_set_verify_depth, (SSL_CTX * ctx, int depth), (ctx, depth))
VEK_FORWARD(Ssl, int, SSL_CTX_use_PrivateKey, (SSL_CTX * ctx, EVP_PKEY* pkey), (ctx, pkey))
VEK_FORWARD(Ssl, int, SSL_CTX_use_PrivateKey_file, (SSL_CTX * ctx, const char* file, int type), (ctx, file, type))
VEK_FORWARD(Ssl, int, SSL_CTX_use_certificate, (SSL_CTX * ctx, X509* x), (ctx, x))
VEK_FORWARD(Ssl, int, SSL_CTX_use_certificate_ASN1, (SSL_CTX * ctx, int len, const unsigned char* d), (ctx, len, d))
VEK_FORWARD(Ssl, int, SSL_CTX_use_certificate_chain_file, (SSL_CTX * ctx, const char* file), (ctx, file))
VEK_FORWARD(Ssl, int, SSL_CTX_use_certificate_file, (SSL_CTX * ctx, const char* file, int type), (ctx, file, type))
VEK_FORWARD(Ssl, int, SSL_accept, (SSL * ssl), (ssl))
VEK_FORWARD(Ssl, int, SSL_connect, (SSL * ssl), (ssl))
VEK_FORWARD(Ssl, long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void* parg), (ssl, cmd, larg, parg))
VEK_FORWARD(Ssl, void, SSL_free, (SSL * ssl), (ssl))
VEK_FORWARD(Ssl, X509_VERIFY_PARAM*, SSL_get0_param, (SSL * ssl), (ssl))
VEK_FORWARD(Ssl, SSL_CTX*, SSL_get_SSL_CTX, (const SSL* ssl), (ssl))
VEK_FORWARD(Ssl, int, SSL_get_error, (const SSL* s, int ret_code), (s, ret_code))
VEK_FORWARD(Ssl, void*, SSL_get_ex_data, (const SSL* ssl, int idx), (ssl, idx))
VEK_FORWARD(Ssl, int, SSL_get_ex_data_X509_STORE_CTX_idx, (void), ())
VEK_FORWARD(Ssl, int, SSL_get_shutdown, (const SSL* ssl), (ssl))
VEK_FORWARD(Ssl, SSL_verify_cb, SSL_get_verify_callback, (const SSL* s), (s))
VEK_FORWARD(Ssl, int, SSL_get_verify_mode, (const SSL* s), (s))
VEK_FORWARD(Ssl, SSL*, SSL_new, (SSL_CTX * ctx), (ctx))
VEK_FORWARD(Ssl, int, SSL_read, (SSL * ssl, void* buf, int num), (ssl, buf, num))
VEK_FORWARD(Ssl, int, SSL_set1_host, (SSL * s, const char* hostname), (s, hostname))
VEK_FORWARD(Ssl, void, SSL_set_bio, (SSL * s, BIO* rbio, BIO* wbio), (s, rbio, wbio))
VEK_FORWARD(Ssl, int, SSL_set_ex_data, (SSL * ssl, int idx, void* data), (ssl, idx, data))
VEK_FORWARD(Ssl, void, SSL_set_verify, (SSL * s, int mode, SSL_verify_cb callback), (s, mode, callback))
VEK_FORWARD(Ssl, void, SSL_set_verify_depth, (SSL * s, int depth), (s, depth))
VEK_FORWARD(Ssl, int, SSL_shutdown, (SSL * s), (s))
VEK_FORWARD(Ssl, int, SSL_write, (SSL * ssl, const void* buf, int num), (ssl, buf, num))
VEK_FORWARD(Ssl, const SSL_METHOD*, TLS_client_method, (void), ())
VEK_FORWARD(Ssl, const SSL_METHOD*, TLS_method, (void), ())
VEK_FORWARD(Ssl, const SSL_METHOD*, TLS_server_method, (void), ())
