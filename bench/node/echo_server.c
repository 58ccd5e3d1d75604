/* The reference for keystroke echo: a minimal echo server in C. It listens
 * on 127.0.0.1 (a free port), prints the port on a line of its own, takes
 * one connection with a blocking accept and sends back every byte it reads
 * with one write, until the other side closes.
 *
 *   bench_echo_server
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

int main(void) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, (struct sockaddr*)&a, sizeof a) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, (struct sockaddr*)&a, &len) != 0) {
        perror("bench_echo_server: listen");
        return 1;
    }
    printf("%d\n", ntohs(a.sin_port));
    fflush(stdout);
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) {
        perror("bench_echo_server: accept");
        return 1;
    }
    /* As the node's line: no waiting for more bytes to fill a packet. */
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = write(fd, buf + done, (size_t)(n - done));
            if (w <= 0) return 1;
            done += w;
        }
    }
    return 0;
}
