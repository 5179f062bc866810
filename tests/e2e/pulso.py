"""A private PulseAudio server for journeys and benchmarks: its own runtime folder, so nothing of
the machine's sound set-up is reached, and microphones that the test controls.

    with PulsoPrivado() as p:
        p.entorno()               # the variables the app needs to reach this server (and no other)
        p.decir("hola mundo")     # speech into the default microphone, once (or en_bucle=True)
        p.callar()                # silence from then on

Sources: "habla" (the default; silent unless speech is played into it, described "Micrófono de
prueba") and "tono" (a 440 Hz tone, "Sine source at 440 Hz").
"""
import os
import shutil
import subprocess
import tempfile
import time


class PulsoPrivado:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tarvo-pulso-")
        os.chmod(self.dir, 0o700)
        self.proceso = None
        self.voz = None

    def entorno(self):
        return {
            "XDG_RUNTIME_DIR": self.dir,
            "PULSE_CLIENTCONFIG": os.path.join(self.dir, "client.conf"),
            "PULSE_SERVER": "unix:" + os.path.join(self.dir, "pulse", "native"),
        }

    def __enter__(self):
        with open(os.path.join(self.dir, "client.conf"), "w") as f:
            f.write("autospawn = no\n")
        guion = os.path.join(self.dir, "test.pa")
        with open(guion, "w") as f:
            f.write(
                "load-module module-native-protocol-unix auth-anonymous=1\n"
                "load-module module-null-sink sink_name=habla rate=48000 channels=1 "
                "sink_properties='device.description=\"Micrófono de prueba\"'\n"
                "load-module module-remap-source source_name=microfono master=habla.monitor "
                "source_properties='device.description=\"Micrófono de prueba\"'\n"
                "load-module module-sine-source source_name=tono rate=48000 frequency=440\n"
                "set-default-sink habla\n"
                "set-default-source microfono\n")
        env = dict(os.environ, **self.entorno())
        env["HOME"] = self.dir
        self.proceso = subprocess.Popen(
            ["pulseaudio", "-n", "-F", guion, "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
             "--log-target=file:" + os.path.join(self.dir, "pulse.log")],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        limite = time.monotonic() + 10
        while not os.path.exists(os.path.join(self.dir, "pulse", "native")):
            if time.monotonic() > limite or self.proceso.poll() is not None:
                raise RuntimeError("pulseaudio no arrancó")
            time.sleep(0.1)
        time.sleep(0.2)
        self.env = env
        return self

    def __exit__(self, *exc):
        self.callar()
        if self.proceso:
            self.proceso.terminate()
            try:
                self.proceso.wait(5)
            except subprocess.TimeoutExpired:
                self.proceso.kill()
                self.proceso.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def decir(self, texto, en_bucle=False):
        """Plays the spoken text (espeak-ng) into the microphone, once or over and over."""
        self.callar()
        wav = os.path.join(self.dir, "voz.wav")
        subprocess.run(["espeak-ng", "-v", "es", "-w", wav, texto], check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        orden = f'while paplay "{wav}"; do :; done' if en_bucle else f'paplay "{wav}"'
        self.voz = subprocess.Popen(["sh", "-c", orden], env=self.env, start_new_session=True,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def callar(self):
        if self.voz and self.voz.poll() is None:
            os.killpg(self.voz.pid, 15)
            self.voz.wait()
        self.voz = None
