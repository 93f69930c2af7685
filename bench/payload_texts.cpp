// The payloads the benchmarks time: the same texts as bench/payloads.py builds for the Python-level
// timings (its json.dumps separators included), so C++ and Python numbers describe the same work. The
// QR images are Base64 of seeded pseudo-random bytes, like the Python ones, though not the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane_bench {

namespace {

constexpr std::string_view config =
    R"({"client_id": "comercio-7f3a9c21", "client_secret": "s3cr3t-9d8e7f6a5b4c", "basic_token": )"
    R"("Y29tZXJjaW8tN2YzYTljMjE6czNjcjN0", "environment": "sandbox"})";
constexpr std::string_view token =
    R"({"access_token": "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJjb21lcmNpby03ZjNhOWMyMSJ9.c2lnbmF0dXJl", )"
    R"("token_type": "Bearer", "expires_at": 1767225600, "scope": "qr.generate qr.verify qr.cancel"})";
constexpr std::string_view generate_input =
    R"({"kind": "simple", "description": "Pedido 10482 - Tienda Ejemplo", "amount": "150.50", )"
    R"("reference": "104820017", "expires_in": 15, "establishment_id": 30412, )"
    R"("establishment_name": "Tienda Ejemplo Sucursal Centro 2", "webhook": {"url": )"
    R"("https://pagos.tienda-ejemplo.bo/api/qr/notificaciones", "key": "X-Webhook-Token", )"
    R"("value": "whk_4b1f0c9e2d7a8f36"}})";
constexpr std::string_view verify_input = R"({"kind": "simple", "reference": "104820017"})";

constexpr std::string_view payer =
    R"({"nombreCliente": "María Fernanda Quispe Mamani", "numeroCuenta": "1000457821", )"
    R"("ciNitCliente": "6845123 LP"})";
constexpr std::string_view payer_bank =
    R"({"codigoBanco": "1016", "nombreBanco": "Banco Unión S.A.", "numeroOrdenAch": "ACH20250314000981", )"
    R"("fechaTransaccion": "2025-03-14T10:42:17-04:00"})";

constexpr std::string_view webhook_headers =
    R"({"Host": "pagos.tienda-ejemplo.bo", "User-Agent": "QR-Notifier/2.4", "Content-Type": )"
    R"("application/json; charset=utf-8", "Content-Length": "512", "X-Request-Id": )"
    R"("7d0c6b1e-52f4-4b8e-9a61-3f2d8c0e4a17", "X-Webhook-Token": "whk_4b1f0c9e2d7a8f36"})";

// Kept apart from the writer under test, so that a fault there cannot hide in the inputs.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto part : parts) out += part;
    return out;
}

std::string parse_payload(std::string_view input, std::string_view body) {
    return cat({R"({"input": )", input, R"(, "response": {"status": 200, "body": )", quoted(body), "}}"});
}

}  // namespace

std::string qr_image(std::size_t size, std::uint64_t seed) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(size, 'A');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = alphabet[x & 63];
    }
    return out;
}

std::string generate_build() { return cat({R"({"config": )", config, R"(, "token": )", token, R"(, "input": )", generate_input, "}"}); }

std::string generate_parse(std::size_t qr_size) {
    const std::string data =
        cat({R"({"numeroReferencia": "104820017", "estado": "PENDIENTE", "fechaExpiracion": "2025-03-14 10:57:00", )"
             R"("moneda": "BOB", "monto": 150.50, "numeroReferenciaOriginante": "TE-10482", "qr": ")",
             qr_image(qr_size, qr_size), R"("})"});
    return parse_payload(generate_input,
                         cat({R"({"success": true, "message": "Operación exitosa", "data": )", data, R"(, "errors": []})"}));
}

std::string verify_parse() {
    const std::string data =
        cat({R"({"numeroReferencia": "104820017", "estado": "PAGADO", "mensaje": "Pago realizado con éxito", )"
             R"("importe": 150.50, "moneda": "BOB", "numeroReferenciaOriginante": "TE-10482", "clienteOrigen": )",
             payer, R"(, "bancoOrigen": )", payer_bank, "}"});
    return parse_payload(verify_input,
                         cat({R"({"success": true, "message": "Consulta exitosa", "data": )", data, R"(, "errors": []})"}));
}

std::string webhook_parse() {
    const std::string body =
        cat({R"({"numeroReferencia": "104820017", "monto": 150.50, "moneda": "BOB", "codigoRespuesta": "PAGADO", )"
             R"("detalleRespuesta": "Pago realizado con éxito", "fechaHoraTransaccion": "2025-03-14T10:42:17-04:00", )"
             R"("clienteOrigen": )",
             payer, R"(, "bancoOrigen": )", payer_bank, "}"});
    return cat({R"({"headers": )", webhook_headers, R"(, "body": )", quoted(body),
                R"(, "key": "X-Webhook-Token", "value": "whk_4b1f0c9e2d7a8f36"})"});
}

}  // namespace corvane_bench
