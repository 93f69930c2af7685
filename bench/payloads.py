"""Realistic payloads for the QR operations, as a host application would send them.

`BENCH_CASES` are the timed payloads; `CHECK_CASES` add the common failure
paths, which are only checked for identical answers. Everything is built
deterministically (the QR images are Base64 of seeded random bytes), so runs
are comparable across machines and commits.
"""

from __future__ import annotations

import base64
import json
import random
import re
from typing import NamedTuple


class Case(NamedTuple):
    label: str
    op: str
    payload: str
    target_us: float | None = None  # the engine's time per call must stay at or under this
    target_ratio: float | None = None  # baseline time / engine time must reach this


def qr_image(size: int, seed: int) -> str:
    """Base64 text of exactly `size` characters (size a multiple of 4)."""
    raw = random.Random(seed).randbytes(size // 4 * 3)
    return base64.b64encode(raw).decode("ascii")


class Num:
    """A JSON number written with exactly these digits (150.50 stays 150.50)."""

    def __init__(self, text: str):
        self.text = text


def _number_token(value):
    if isinstance(value, Num):
        return f"@@num:{value.text}@@"
    raise TypeError(f"cannot encode {type(value).__name__}")


def dumps(value) -> str:
    # What a host typically sends: json.dumps with its default separators.
    text = json.dumps(value, ensure_ascii=False, default=_number_token)
    if "@@num:" in text:
        text = re.sub(r'"@@num:([^@]*)@@"', r"\1", text)
    return text


CONFIG = {
    "client_id": "comercio-7f3a9c21",
    "client_secret": "s3cr3t-9d8e7f6a5b4c",
    "basic_token": "Y29tZXJjaW8tN2YzYTljMjE6czNjcjN0",
    "environment": "sandbox",
}
TOKEN = {
    "access_token": "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJjb21lcmNpby03ZjNhOWMyMSJ9.c2lnbmF0dXJl",
    "token_type": "Bearer",
    "expires_at": 1767225600,
    "scope": "qr.generate qr.verify qr.cancel",
}
WEBHOOK = {
    "url": "https://pagos.tienda-ejemplo.bo/api/qr/notificaciones",
    "key": "X-Webhook-Token",
    "value": "whk_4b1f0c9e2d7a8f36",
}
GENERATE_INPUT = {
    "kind": "simple",
    "description": "Pedido 10482 - Tienda Ejemplo",
    "amount": "150.50",
    "reference": "104820017",
    "expires_in": 15,
    "establishment_id": 30412,
    "establishment_name": "Tienda Ejemplo Sucursal Centro 2",
    "webhook": WEBHOOK,
}
VERIFY_INPUT = {"kind": "simple", "reference": "104820017"}

PAYER = {
    "nombreCliente": "María Fernanda Quispe Mamani",
    "numeroCuenta": "1000457821",
    "ciNitCliente": "6845123 LP",
}
PAYER_BANK = {
    "codigoBanco": "1016",
    "nombreBanco": "Banco Unión S.A.",
    "numeroOrdenAch": "ACH20250314000981",
    "fechaTransaccion": "2025-03-14T10:42:17-04:00",
}


def envelope(data, *, success=True, message="Operación exitosa", errors=()) -> dict:
    return {"success": success, "message": message, "data": data, "errors": list(errors)}


def generated_data(image: str) -> dict:
    return {
        "numeroReferencia": "104820017",
        "estado": "PENDIENTE",
        "fechaExpiracion": "2025-03-14 10:57:00",
        "moneda": "BOB",
        "monto": Num("150.50"),
        "numeroReferenciaOriginante": "TE-10482",
        "qr": image,
    }


STATUS_DATA = {
    "numeroReferencia": "104820017",
    "estado": "PAGADO",
    "mensaje": "Pago realizado con éxito",
    "importe": Num("150.50"),
    "moneda": "BOB",
    "numeroReferenciaOriginante": "TE-10482",
    "clienteOrigen": PAYER,
    "bancoOrigen": PAYER_BANK,
}

NOTIFICATION = {
    "numeroReferencia": "104820017",
    "monto": Num("150.50"),
    "moneda": "BOB",
    "codigoRespuesta": "PAGADO",
    "detalleRespuesta": "Pago realizado con éxito",
    "fechaHoraTransaccion": "2025-03-14T10:42:17-04:00",
    "clienteOrigen": PAYER,
    "bancoOrigen": PAYER_BANK,
}
WEBHOOK_HEADERS = {
    "Host": "pagos.tienda-ejemplo.bo",
    "User-Agent": "QR-Notifier/2.4",
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": "512",
    "X-Request-Id": "7d0c6b1e-52f4-4b8e-9a61-3f2d8c0e4a17",
    "X-Webhook-Token": WEBHOOK["value"],
}


def build_payload(input_, *, config=CONFIG, token=TOKEN) -> str:
    return dumps({"config": config, "token": token, "input": input_})


def parse_payload(input_, status: int, body) -> str:
    if not isinstance(body, str):
        body = dumps(body)
    return dumps({"input": input_, "response": {"status": status, "body": body}})


def webhook_payload(body, *, headers=WEBHOOK_HEADERS, key=WEBHOOK["key"], value=WEBHOOK["value"]) -> str:
    if not isinstance(body, str):
        body = dumps(body)
    return dumps({"headers": headers, "body": body, "key": key, "value": value})


def with_input(**changes) -> dict:
    return {**GENERATE_INPUT, **changes}


BENCH_CASES = [
    Case("version", "version", "", 0.2),
    Case("generate build", "qr.generate.build", build_payload(GENERATE_INPUT), 1.5, 10),
    Case("webhook parse", "qr.webhook.parse", webhook_payload(NOTIFICATION), 1.2, 12),
    Case(
        "verify parse",
        "qr.verify.parse",
        parse_payload(VERIFY_INPUT, 200, envelope(STATUS_DATA, message="Consulta exitosa")),
        1.2,
        12,
    ),
    Case(
        "generate parse, 200 B QR",
        "qr.generate.parse",
        parse_payload(GENERATE_INPUT, 200, envelope(generated_data(qr_image(200, seed=1)))),
        1.0,
        14,
    ),
    Case(
        "generate parse, 12 KB QR",
        "qr.generate.parse",
        parse_payload(GENERATE_INPUT, 200, envelope(generated_data(qr_image(12288, seed=2)))),
        4.0,
        10,
    ),
]

_SMALL_OK = envelope(generated_data(qr_image(200, seed=1)))
_BANK_ERRORS = [
    {"field": "monto", "message": "El monto excede el límite diario", "code": "E-0412"},
    {"message": "Solicitud rechazada"},
]

CHECK_CASES = [
    # build: valid variants
    Case("generate build mld, amount 100.00", "qr.generate.build",
         build_payload(with_input(kind="mld", amount=Num("100.00")))),
    Case("generate build, number amount 10.50", "qr.generate.build",
         build_payload(with_input(amount=Num("10.50"), description="  Café\tcon leche  "))),
    Case("generate build, base_url", "qr.generate.build",
         build_payload(GENERATE_INPUT, config={"client_id": "m-1", "base_url": "https://bank.test/api//"})),
    Case("verify build mld", "qr.verify.build", build_payload({"kind": "mld", "reference": "00012345"})),
    Case("cancel build", "qr.cancel.build", build_payload({"reference": "12345"})),
    # build: validation failures, in the order they are tested
    Case("generate: blank description", "qr.generate.build", build_payload(with_input(description=" \u3000 "))),
    Case("generate: blank name", "qr.generate.build", build_payload(with_input(establishment_name="\u00a0"))),
    Case("generate: name with hyphen", "qr.generate.build", build_payload(with_input(establishment_name="Tienda-Uno"))),
    Case("generate: name with accents", "qr.generate.build",
         build_payload(with_input(establishment_name=" Pastelería Ñandú 1º "))),
    Case("generate: reference with blank", "qr.generate.build", build_payload(with_input(reference=" 12"))),
    Case("generate: reference too large", "qr.generate.build", build_payload(with_input(reference="2147483648"))),
    Case("generate: zero amount", "qr.generate.build", build_payload(with_input(amount="0.00"))),
    Case("generate: three places", "qr.generate.build", build_payload(with_input(amount="1.005"))),
    Case("generate: zero expiry", "qr.generate.build", build_payload(with_input(expires_in=0))),
    Case("generate: zero establishment", "qr.generate.build", build_payload(with_input(establishment_id=0))),
    Case("generate: no webhook", "qr.generate.build", build_payload(with_input(webhook=None))),
    Case("generate: ftp webhook", "qr.generate.build",
         build_payload(with_input(webhook={**WEBHOOK, "url": "ftp://x"}))),
    Case("generate: bad header name", "qr.generate.build",
         build_payload(with_input(webhook={**WEBHOOK, "key": "X Token"}))),
    Case("generate: blank header value", "qr.generate.build",
         build_payload(with_input(webhook={**WEBHOOK, "value": "  "}))),
    Case("generate: no token", "qr.generate.build", build_payload(GENERATE_INPUT, token=None)),
    Case("verify: non-digit reference", "qr.verify.build", build_payload({"reference": "12a"})),
    # parse: envelope outcomes
    Case("generate parse: 401 empty", "qr.generate.parse", parse_payload(GENERATE_INPUT, 401, "")),
    Case("generate parse: 403 description", "qr.generate.parse",
         parse_payload(GENERATE_INPUT, 403, {"error": "forbidden", "error_description": "  Token expirado "})),
    Case("generate parse: 500 html", "qr.generate.parse",
         parse_payload(GENERATE_INPUT, 500, "  <html><body>" + "Internal Server Error " * 20 + "</body></html>\n")),
    Case("generate parse: 404 text", "qr.generate.parse", parse_payload(GENERATE_INPUT, 404, "Not Found")),
    Case("generate parse: 429 text", "qr.generate.parse", parse_payload(GENERATE_INPUT, 429, "slow down")),
    Case("generate parse: 400 envelope", "qr.generate.parse",
         parse_payload(GENERATE_INPUT, 400, {"success": False, "message": "Datos inválidos", "errors": _BANK_ERRORS})),
    Case("generate parse: 503 envelope no message", "qr.generate.parse",
         parse_payload(GENERATE_INPUT, 503, {"data": None, "errors": []})),
    Case("generate parse: 200 success false", "qr.generate.parse",
         parse_payload(GENERATE_INPUT, 200, {"success": False, "message": "Límite excedido", "errors": _BANK_ERRORS})),
    Case("generate parse: 200 no data", "qr.generate.parse",
         parse_payload(GENERATE_INPUT, 200, {"success": True, "message": "ok", "data": None})),
    Case("generate parse: data without qr", "qr.generate.parse",
         parse_payload(GENERATE_INPUT, 200, envelope({k: v for k, v in _SMALL_OK["data"].items() if k != "qr"}))),
    Case("generate parse: mld, no currency", "qr.generate.parse",
         parse_payload(with_input(kind="mld"), 200,
                       envelope({k: v for k, v in _SMALL_OK["data"].items() if k != "moneda"}))),
    Case("verify parse: minimal status", "qr.verify.parse",
         parse_payload({"kind": "mld", "reference": "1"}, 200,
                       envelope({"numeroReferencia": "1", "estado": " expirado\n", "monto": "15.00",
                                 "clienteOrigen": {"nombreCliente": " ", "ciCliente": ""}}))),
    Case("cancel parse", "qr.cancel.parse",
         parse_payload({"reference": "104820017", "kind": "mld"}, 200,
                       envelope({**STATUS_DATA, "estado": "CANCELADO", "importe": None, "monto": 100}))),
    # webhook
    Case("webhook: success code, importe", "qr.webhook.parse",
         webhook_payload({"numeroReferencia": "77", "importe": "20.10", "codigoRespuesta": " Success ",
                          "mensaje": "ok", "bancoOrigen": PAYER_BANK},
                         headers={"x-webhook-token": WEBHOOK["value"]})),
    Case("webhook: wrong value", "qr.webhook.parse",
         webhook_payload(NOTIFICATION, value=WEBHOOK["value"] + "x")),
    Case("webhook: missing header", "qr.webhook.parse",
         webhook_payload("not json", headers={"Host": "x"})),
    Case("webhook: empty expected value", "qr.webhook.parse", webhook_payload(NOTIFICATION, value="")),
    Case("webhook: no amount", "qr.webhook.parse",
         webhook_payload({"numeroReferencia": "1", "codigoRespuesta": "PAGADO"})),
    Case("webhook: no code", "qr.webhook.parse",
         webhook_payload({"numeroReferencia": "1", "monto": 5, "codigoRespuesta": "  "})),
    # protocol
    Case("describe", "describe", ""),
    Case("unknown operation", "qr.refund.build", "{}"),
    Case("unknown stage", "qr.verify.BUILD", "{}"),
]
