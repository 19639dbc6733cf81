#ifndef VTS_VTSCTL_TLSCERTIFICATECOMMAND_H
#define VTS_VTSCTL_TLSCERTIFICATECOMMAND_H

// vtsctl tls-cert: prints the certificate the server serves with -tls (the user's, else the
// device's own) as PEM on the standard output, so that a viewer can pin it. No server needs to
// run, but the device's own is made only by the server's first start with -tls. The exit
// code: 0 printed, 1 none to print (the reason on the standard error).
int PrintTlsCertificate();

#endif
