"""A throw-away certificate authority for the loopback HTTPS server.

The application is never told to skip certificate checks: it runs in a mount
namespace whose system CA bundle also holds this authority (see launcher.py),
so a wrong host name, an expired certificate or an unknown issuer still fails
exactly as it would for a user.
"""

from __future__ import annotations

import dataclasses
import ipaddress
import pathlib
import subprocess

SYSTEM_CA_BUNDLE = pathlib.Path("/etc/ssl/certs/ca-certificates.crt")


@dataclasses.dataclass(frozen=True)
class TestPki:
    ca_cert: pathlib.Path
    server_cert: pathlib.Path
    server_key: pathlib.Path
    trust_bundle: pathlib.Path  # the system bundle plus ca_cert


def _openssl(*args: str, cwd: pathlib.Path) -> None:
    result = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"openssl {args[0]} failed: {result.stderr.strip()}")


def _alt_name(host: str) -> str:
    try:
        ipaddress.ip_address(host)
        return f"IP:{host}"
    except ValueError:
        return f"DNS:{host}"


def create_pki(folder: pathlib.Path, host: str = "127.0.0.1") -> TestPki:
    """Creates a CA and a server certificate for `host` (an IP address or a DNS name) in
    `folder`."""
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca_cert = folder / "ca.key", folder / "ca.pem"
    key, csr, cert = folder / "server.key", folder / "server.csr", folder / "server.pem"
    ext = folder / "server.ext"

    _openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", ca_key.name, cwd=folder)
    _openssl("req", "-x509", "-new", "-key", ca_key.name, "-sha256", "-days", "2",
             "-subj", "/CN=Ondrava end-to-end test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-out", ca_cert.name, cwd=folder)
    _openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key.name, cwd=folder)
    _openssl("req", "-new", "-key", key.name, "-subj", f"/CN={host}", "-out", csr.name, cwd=folder)
    ext.write_text(
        "basicConstraints=critical,CA:FALSE\n"
        "keyUsage=critical,digitalSignature\n"
        "extendedKeyUsage=serverAuth\n"
        f"subjectAltName={_alt_name(host)}\n")
    _openssl("x509", "-req", "-in", csr.name, "-CA", ca_cert.name, "-CAkey", ca_key.name,
             "-CAcreateserial", "-days", "2", "-sha256", "-extfile", ext.name,
             "-out", cert.name, cwd=folder)

    bundle = folder / "ca-certificates.crt"
    system = SYSTEM_CA_BUNDLE.read_text() if SYSTEM_CA_BUNDLE.exists() else ""
    if system and not system.endswith("\n"):
        system += "\n"
    bundle.write_text(system + ca_cert.read_text())
    return TestPki(ca_cert=ca_cert, server_cert=cert, server_key=key, trust_bundle=bundle)


def create_server_certificate(keys: TestPki, host: str, name: str) -> tuple[pathlib.Path,
                                                                           pathlib.Path]:
    """Another server certificate from the test CA, for `host` (a server presenting
    it under another name is refused for the name); returns the certificate and
    its key, named after `name`."""
    folder = keys.ca_cert.parent
    key, csr, cert = folder / f"{name}.key", folder / f"{name}.csr", folder / f"{name}.pem"
    ext = folder / f"{name}.ext"
    _openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key.name, cwd=folder)
    _openssl("req", "-new", "-key", key.name, "-subj", f"/CN={host}", "-out", csr.name, cwd=folder)
    ext.write_text("basicConstraints=critical,CA:FALSE\n"
                   "keyUsage=critical,digitalSignature\n"
                   "extendedKeyUsage=serverAuth\n"
                   f"subjectAltName={_alt_name(host)}\n")
    _openssl("x509", "-req", "-in", csr.name, "-CA", keys.ca_cert.name, "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "2", "-sha256", "-extfile", ext.name,
             "-out", cert.name, cwd=folder)
    return cert, key


def create_client_certificate(keys: TestPki, name: str) -> pathlib.Path:
    """A client certificate for `name` from the test CA, with its key in the same PEM file,
    the way a user keeps one to choose."""
    folder = keys.ca_cert.parent
    key, csr, cert = folder / "client.key", folder / "client.csr", folder / "client-cert.pem"
    ext = folder / "client.ext"
    _openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key.name, cwd=folder)
    _openssl("req", "-new", "-key", key.name, "-subj", f"/CN={name}", "-out", csr.name,
             cwd=folder)
    ext.write_text("basicConstraints=critical,CA:FALSE\n"
                   "keyUsage=critical,digitalSignature\n"
                   "extendedKeyUsage=clientAuth\n")
    _openssl("x509", "-req", "-in", csr.name, "-CA", keys.ca_cert.name, "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "2", "-sha256", "-extfile", ext.name,
             "-out", cert.name, cwd=folder)
    combined = folder / "client.pem"
    combined.write_text(cert.read_text() + key.read_text())
    return combined


def with_encrypted_key(certificate: pathlib.Path, destination: pathlib.Path) -> None:
    """The certificate of a file from create_client_certificate with its key encrypted under
    a password (PKCS #8), the way a key is often handed out."""
    folder = certificate.parent
    _openssl("pkcs8", "-topk8", "-in", certificate.name, "-passout", "pass:desk-7-secret",
             "-out", "encrypted-key.pem", cwd=folder)
    _openssl("x509", "-in", certificate.name, "-out", "plain-cert.pem", cwd=folder)
    destination.write_text((folder / "plain-cert.pem").read_text()
                           + (folder / "encrypted-key.pem").read_text())


def as_der(certificate: pathlib.Path, destination: pathlib.Path) -> None:
    """The certificate alone in binary DER form."""
    _openssl("x509", "-in", certificate.name, "-outform", "DER", "-out", str(destination),
             cwd=certificate.parent)
