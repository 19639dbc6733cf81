#ifndef VTS_VTSCTL_TLSCERTIFICATECOMMAND_H
#define VTS_VTSCTL_TLSCERTIFICATECOMMAND_H

// Where vtsctl tls-cert writes: the standard output and error, or whatever stands in for them
// on an image without standard I/O.
class TextWriter {
public:
    virtual ~TextWriter() {}
    // False when the text could not be written.
    virtual bool Write(const char* text, bool error) = 0;
};

// vtsctl tls-cert: writes the certificate the server serves with -tls (the user's, else the
// device's own) as PEM, so that a viewer can pin it. No server needs to run, but the device's
// own is made only by the server's first start with -tls. The exit code: 0 written, 1 none to
// write (the reason as an error).
int PrintTlsCertificate(TextWriter* out);

#endif
