// Cases run by the framework's window tests; each ends with invoke('fin', result).
const T = window.__TARVO__;
const caso = new URLSearchParams(location.search).get('caso');
const fin = (r) => T.invoke('fin', r);
const espera = (ms) => new Promise((r) => setTimeout(r, ms));
const rechazo = (p) => p.then((v) => ({ok: v}), (e) => ({tipo: typeof e, texto: e}));
// Straight to the message handler, past the wrapper: WebKit rejects with an Error.
const rechazoCrudo = (p) => p.then((v) => ({ok: v}), (e) => ({tipo: typeof e, texto: e.message}));

const casos = {
  async carga() {
    const r404 = await fetch('/no-existe.js');
    const modulo = await import('./sub/modulo.js');
    return {
      origen: location.origin,
      titulo: document.title,
      tarvo: typeof T,
      congelado: Object.isFrozen(T),
      claves: Object.keys(T).sort(),
      etiqueta: T.label,
      root: document.getElementById('root').textContent,
      color: getComputedStyle(document.body).color,
      estado404: r404.status,
      modulo: modulo.valor,
      seguro: window.isSecureContext,
      ventana: typeof window.__TARVO_VENTANA__,
    };
  },
  async invoke() {
    return {
      eco: await T.invoke('eco', {a: [1, 'ñandú ✓'], b: null}),
      sinArgs: await T.invoke('eco'),
      falla: await rechazo(T.invoke('falla', {})),
      tarde: await T.invoke('tarde', {}),
      desconocido: await rechazo(T.invoke('nada', {})),
      plugin: await rechazo(T.invoke('plugin:updater|check', {})),
      pluginMalo: await rechazo(T.invoke('plugin:sinbarra', {})),
      noSerializable: await rechazo(T.invoke('eco', {f: 1n})),
      textoCrudo: await rechazoCrudo(window.webkit.messageHandlers.tarvo.postMessage('no es json')),
      objetoCrudo: await rechazoCrudo(window.webkit.messageHandlers.tarvo.postMessage({cmd: 'eco'})),
    };
  },
  async csp() {
    const violaciones = [];
    document.addEventListener('securitypolicyviolation', (e) => violaciones.push(e.blockedURI + ' ' + e.violatedDirective));
    let evalBloqueado = false;
    try { eval('1'); } catch (e) { evalBloqueado = e instanceof EvalError; }
    const s = document.createElement('script');
    s.src = 'https://ejemplo.invalid/ajeno.js';
    const cargado = await new Promise((res) => { s.onload = () => res(true); s.onerror = () => res(false); document.head.appendChild(s); });
    const img = document.createElement('img');
    img.src = 'http://ejemplo.invalid/foto.png';
    document.body.appendChild(img);
    await espera(300);
    return {enLinea: window.__en_linea === true, evalBloqueado, ajenoCargado: cargado, violaciones};
  },
  async navegacion() {
    const abierta = window.open('https://ejemplo.invalid/', '_blank');
    location.href = 'https://ejemplo.invalid/';
    await espera(500);
    const a = document.createElement('a');
    a.href = 'file:///etc/passwd';
    document.body.appendChild(a);
    a.click();
    await espera(500);
    return {url: location.href, abierta: abierta === null};
  },
  async eventos() {
    const recibidos = [];
    T.listen('editor-menu', (e) => { recibidos.push(e.payload); T.invoke('recibido', {payload: e.payload}); });
    await T.invoke('abrir_otra', {caso: 'eventos-otra'});
    await espera(9000);
    return {recibidosAqui: recibidos};
  },
  async 'eventos-otra'() {
    const quitar = T.listen('editor-menu', (e) => T.invoke('recibido', {payload: e.payload}));
    T.listen('otro-evento', () => T.invoke('recibido', {payload: 'otro'}));
    const quitado = T.listen('editor-menu', () => T.invoke('recibido', {payload: 'quitado'}));
    quitado();
    void quitar;
    await T.invoke('lista', {});
    return null;  // main reports
  },
  async 'permiso-main'() {
    await T.invoke('abrir_otra', {caso: 'permiso', global: {carpeta: '/h/Notas [x]'}});
    return null;
  },
  async permiso() {
    return {
      plugin: await rechazo(T.invoke('plugin:updater|check', {})),
      proceso: await rechazo(T.invoke('plugin:process|restart', {})),
      evento: await rechazo(T.invoke('plugin:event|listen', {event: 'x'})),
      ventana: window.__TARVO_VENTANA__,
      congelada: Object.isFrozen(window.__TARVO_VENTANA__),
      etiqueta: T.label,
    };
  },
  async 'almacen-escribir'() {
    const valor = 'valor-' + Math.random();
    localStorage.setItem('tarvo_editor_prueba', valor);
    await espera(300);
    return {valor};
  },
  async 'almacen-leer'() {
    return {valor: localStorage.getItem('tarvo_editor_prueba')};
  },
};

(async () => {
  try {
    const r = await casos[caso]();
    if (r !== null) await fin(r);
  } catch (e) {
    await fin({excepcion: String(e && e.stack || e)});
  }
})();
