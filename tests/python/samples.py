"""Sample payloads of every operation, shared by the Python tests, the fuzz seeds and the benchmarks.

It lives beside the tests because pytest puts this folder on the import path by itself, and the two
scripts that use it (fuzz/make_seeds.py, bench/) add it by their own location: nothing needs
installing, and none of them depends on where it is run from.

Two sets of records:
- the small ones (`CONFIG`, `GENERATE`, ...) carry the blanks and odd forms the engine must cope
  with; the fuzz seeds and the property tests start from them;
- the shop's (`SHOP_CONFIG`, ...) are what a real merchant sends, long texts and all; the
  benchmarks time them, and bench/payload_texts.cpp spells out the same texts.

Payloads are built as structures and written by `render`, so a test may still edit them. Their
texts are exactly json.dumps's default form (the form a host typically sends); the committed fuzz
seeds and the benchmark payloads depend on that, byte for byte.
"""

from __future__ import annotations

import base64
import json
import random
import re
from collections.abc import Iterable
from typing import Any

# ---- writing ---------------------------------------------------------------------------------------


class Num:
    """A JSON number written with exactly these digits (150.50 stays 150.50)."""

    def __init__(self, text: str):
        self.text = text


def _number_token(value: Any) -> str:
    if isinstance(value, Num):
        return f"@@num:{value.text}@@"
    raise TypeError(f"cannot encode {type(value).__name__}")


def dumps(value: Any, compact: bool = False) -> str:
    separators = (",", ":") if compact else None
    text = json.dumps(value, ensure_ascii=False, separators=separators, default=_number_token)
    if "@@num:" in text:
        text = re.sub(r'"@@num:([^@]*)@@"', r"\1", text)
    return text


def render(payload: Any) -> str:
    """The payload text: a "body" that is not a string first becomes a JSON text of its own."""
    if isinstance(payload, str):
        return payload

    def inner(value: Any, key: str | None = None) -> Any:
        if key == "body" and not isinstance(value, str):
            return dumps(inner(value))
        if isinstance(value, dict):
            return {k: inner(v, k) for k, v in value.items()}
        if isinstance(value, list):
            return [inner(v) for v in value]
        return value

    return dumps(inner(payload))


def qr_image(size: int, seed: int) -> str:
    """Base64 text of exactly `size` characters (size a multiple of 4), the same on every machine."""
    raw = random.Random(seed).randbytes(size // 4 * 3)
    return base64.b64encode(raw).decode("ascii")


# ---- the shapes of a call --------------------------------------------------------------------------


def envelope(data: Any, *, success: bool = True, message: str = "OK", errors: Iterable[Any] = ()) -> dict:
    """A bank response body."""
    return {"success": success, "message": message, "data": data, "errors": list(errors)}


def build(input_: Any, config: Any, token: Any) -> dict:
    return {"config": config, "token": token, "input": input_}


def parse(input_: Any, status: int, body: Any) -> dict:
    return {"input": input_, "response": {"status": status, "body": body}}


def webhook(body: Any, headers: Any, key: str, value: str) -> dict:
    return {"headers": headers, "body": body, "key": key, "value": value}


# ---- the small records -----------------------------------------------------------------------------

CONFIG = {"client_id": "merchant-001", "base_url": "https://bank.test/api"}
CONFIG_FULL = {
    "client_id": "comercio-7f3a",
    "client_secret": "s3cr3t",
    "basic_token": "Y29tZXJjaW8=",
    "environment": "production",
    "base_url": None,
}
TOKEN = {"access_token": "tok", "token_type": "Bearer", "expires_at": 1700000000, "scope": "qr"}
WEBHOOK = {"url": "https://merchant.test/hook", "key": "X-Corvane-Hook", "value": "hook-secret-1"}
HOOK_HEADERS = {"x-corvane-hook": "hook-secret-1", "Content-Type": "application/json"}

GENERATE = {
    "kind": "simple",
    "description": "Pedido 42",
    "amount": "25.50",
    "reference": "1001",
    "expires_in": 600,
    "establishment_id": 7,
    "establishment_name": "Tienda Ñandú 2",
    "webhook": WEBHOOK,
}
VERIFY = {"kind": "mld", "reference": "12345"}
CANCEL = {"reference": "12345"}

GENERATED = {
    "numeroReferencia": "1001",
    "estado": "PENDIENTE",
    "fechaExpiracion": "2024-01-01T10:00:00",
    "moneda": "BOB",
    "monto": 25.50,
    "numeroReferenciaOriginante": " ref-7 ",
    "qr": "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
}
STATUS = {
    "numeroReferencia": "12345",
    "estado": " PAGADO ",
    "mensaje": "  pago recibido ",
    "importe": "15.00",
    "monto": 15,
    "moneda": "BOB",
    "numeroReferenciaOriginante": "m-1",
    "clienteOrigen": {"nombreCliente": "Ana", "numeroCuenta": "1-22", "ciCliente": "445566"},
    "bancoOrigen": {
        "codigoBanco": "1016",
        "nombreBanco": "Banco X",
        "numeroOrdenAch": "99",
        "fechaTransaccion": "2024-01-01 10:00",
    },
}
NOTIFICATION = {
    "numeroReferencia": "1001",
    "monto": 150.00,
    "importe": None,
    "moneda": " BOB ",
    "codigoRespuesta": "PAGADO",
    "estado": None,
    "detalleRespuesta": "ok",
    "fechaHoraTransaccion": "",
    "clienteOrigen": {"nombreCliente": "Ana", "numeroCuenta": " ", "ciNitCliente": "1"},
    "bancoOrigen": {"codigoBanco": "1", "fechaTransaccion": "2024-01-01"},
}
WEBHOOK_CALL = webhook(NOTIFICATION, HOOK_HEADERS, WEBHOOK["key"], WEBHOOK["value"])


# ---- the shop's records ----------------------------------------------------------------------------

SHOP_CONFIG = {
    "client_id": "comercio-7f3a9c21",
    "client_secret": "s3cr3t-9d8e7f6a5b4c",
    "basic_token": "Y29tZXJjaW8tN2YzYTljMjE6czNjcjN0",
    "environment": "sandbox",
}
SHOP_TOKEN = {
    "access_token": "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJjb21lcmNpby03ZjNhOWMyMSJ9.c2lnbmF0dXJl",
    "token_type": "Bearer",
    "expires_at": 1767225600,
    "scope": "qr.generate qr.verify qr.cancel",
}
SHOP_WEBHOOK = {
    "url": "https://pagos.tienda-ejemplo.bo/api/qr/notificaciones",
    "key": "X-Webhook-Token",
    "value": "whk_4b1f0c9e2d7a8f36",
}
SHOP_GENERATE = {
    "kind": "simple",
    "description": "Pedido 10482 - Tienda Ejemplo",
    "amount": "150.50",
    "reference": "104820017",
    "expires_in": 15,
    "establishment_id": 30412,
    "establishment_name": "Tienda Ejemplo Sucursal Centro 2",
    "webhook": SHOP_WEBHOOK,
}
SHOP_VERIFY = {"kind": "simple", "reference": "104820017"}

SHOP_PAYER = {
    "nombreCliente": "María Fernanda Quispe Mamani",
    "numeroCuenta": "1000457821",
    "ciNitCliente": "6845123 LP",
}
SHOP_PAYER_BANK = {
    "codigoBanco": "1016",
    "nombreBanco": "Banco Unión S.A.",
    "numeroOrdenAch": "ACH20250314000981",
    "fechaTransaccion": "2025-03-14T10:42:17-04:00",
}
SHOP_OK = "Operación exitosa"


def shop_generated(image: str) -> dict:
    return {
        "numeroReferencia": "104820017",
        "estado": "PENDIENTE",
        "fechaExpiracion": "2025-03-14 10:57:00",
        "moneda": "BOB",
        "monto": Num("150.50"),
        "numeroReferenciaOriginante": "TE-10482",
        "qr": image,
    }


SHOP_STATUS = {
    "numeroReferencia": "104820017",
    "estado": "PAGADO",
    "mensaje": "Pago realizado con éxito",
    "importe": Num("150.50"),
    "moneda": "BOB",
    "numeroReferenciaOriginante": "TE-10482",
    "clienteOrigen": SHOP_PAYER,
    "bancoOrigen": SHOP_PAYER_BANK,
}
SHOP_NOTIFICATION = {
    "numeroReferencia": "104820017",
    "monto": Num("150.50"),
    "moneda": "BOB",
    "codigoRespuesta": "PAGADO",
    "detalleRespuesta": "Pago realizado con éxito",
    "fechaHoraTransaccion": "2025-03-14T10:42:17-04:00",
    "clienteOrigen": SHOP_PAYER,
    "bancoOrigen": SHOP_PAYER_BANK,
}
SHOP_HOOK_HEADERS = {
    "Host": "pagos.tienda-ejemplo.bo",
    "User-Agent": "QR-Notifier/2.4",
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": "512",
    "X-Request-Id": "7d0c6b1e-52f4-4b8e-9a61-3f2d8c0e4a17",
    "X-Webhook-Token": SHOP_WEBHOOK["value"],
}


# ---- a catalogue of calls --------------------------------------------------------------------------

# Each of these succeeds: the starting points of the property tests' variations, and the traffic of
# the memory and concurrency tests.
VALID_PAYLOADS: list[tuple[str, Any]] = [
    ("describe", ""),
    ("version", ""),
    ("qr.generate.build", build(GENERATE, CONFIG, TOKEN)),
    ("qr.generate.build", build({**GENERATE, "kind": "mld", "amount": 100},
                                {**CONFIG, "environment": "production"}, TOKEN)),
    ("qr.generate.parse", parse(GENERATE, 200, envelope(GENERATED))),
    ("qr.verify.build", build(VERIFY, CONFIG, TOKEN)),
    ("qr.verify.parse", parse({"reference": "12345"}, 200, envelope(STATUS))),
    ("qr.cancel.build", build(CANCEL, CONFIG, TOKEN)),
    ("qr.cancel.parse", parse(CANCEL, 200, envelope(STATUS))),
    ("qr.webhook.parse", WEBHOOK_CALL),
]
VALID_CALLS: list[tuple[str, str]] = [(op, render(payload)) for op, payload in VALID_PAYLOADS]

# A few failing calls of each kind, for the same traffic.
FAILING_CALLS: list[tuple[str, str]] = [
    ("qr.generate.build", "{"),
    ("qr.generate.build", render({"config": CONFIG, "input": GENERATE})),
    ("qr.generate.build", render(build({**GENERATE, "amount": "1.005"}, CONFIG, TOKEN))),
    ("qr.verify.parse", render(parse({"reference": "1"}, 503, "<html>"))),
    ("qr.cancel.parse", render(parse({"reference": "1"}, 401, ""))),
    ("qr.generate.parse", render(parse(GENERATE, 200, {"data": None}))),
    ("qr.webhook.parse", render({**WEBHOOK_CALL, "value": "wrong"})),
    ("qr.webhook.parse", render({**WEBHOOK_CALL, "body": {"numeroReferencia": "1"}})),
    ("qr.verify.build.x", "{}"),
    ("nope", ""),
]
