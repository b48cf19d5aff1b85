// How the page reaches the PC: a WebSocket to the program that served the
// page. Anything with the same three members can stand in for it (the PC
// run inside the page, say): start(handlers), send(bytes), and the handlers
// onMessage(ArrayBuffer | string) and onClose(why).

export class SocketTransport {
  constructor(url) {
    this.url = url;
    this.socket = null;
  }

  start({ onMessage, onClose }) {
    const socket = new WebSocket(this.url);
    socket.binaryType = 'arraybuffer';
    socket.onmessage = (event) => onMessage(event.data);
    socket.onclose = (event) => onClose({ code: event.code, reason: event.reason });
    this.socket = socket;
  }

  send(bytes) {
    if (this.socket && this.socket.readyState === WebSocket.OPEN) this.socket.send(bytes);
  }
}

// The page's own socket: beside the page, under the same secret path.
export function pageSocketUrl(location) {
  const url = new URL('socket', location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  url.search = '';
  url.hash = '';
  return url.href;
}
